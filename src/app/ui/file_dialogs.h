#pragma once

// The system's file dialogs behind one seam: every screen asks through these,
// so a test or the gallery can answer in their place. An empty answer means
// cancelled.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace bk::app::ui {

struct FileQuestion {
    enum class Kind { open, openMany, save };
    Kind kind = Kind::open;
    QString title;
    QString path;  // the folder an open starts in, the proposed path of a save
    QString filter;
};

// Answers in place of the system dialogs while set (an empty one gives them
// back); returns the one it replaces.
using FileDialogAnswerer = std::function<QStringList(QWidget* parent, const FileQuestion& question)>;
FileDialogAnswerer setFileDialogAnswerer(FileDialogAnswerer answerer);

QString askFileToOpen(QWidget* parent, const QString& title, const QString& startFolder, const QString& filter);
QStringList askFilesToOpen(QWidget* parent, const QString& title, const QString& startFolder, const QString& filter);
QString askFileToSave(QWidget* parent, const QString& title, const QString& proposedPath, const QString& filter);

}  // namespace bk::app::ui
