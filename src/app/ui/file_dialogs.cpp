/*
 * Routes each file question through ask(), which prefers an installed answerer and otherwise opens
 * the matching Qt dialog. All answers travel as a list, and the single-file functions take its
 * first entry.
 */
#include "app/ui/file_dialogs.h"

#include <QFileDialog>
#include <utility>

namespace bk::app::ui {

namespace {

// A function-local static is built on first use, so it exists however early it is called.
FileDialogAnswerer& answerer() {
    static FileDialogAnswerer current;
    return current;
}

QStringList ask(QWidget* parent, const FileQuestion& q) {
    if (answerer()) return answerer()(parent, q);
    switch (q.kind) {
    case FileQuestion::Kind::open: {
        const QString path = QFileDialog::getOpenFileName(parent, q.title, q.path, q.filter);
        // A cancelled dialog gives an empty path; it becomes an empty list, not a list holding one
        // empty string.
        return path.isEmpty() ? QStringList{} : QStringList{path};
    }
    case FileQuestion::Kind::openMany:
        return QFileDialog::getOpenFileNames(parent, q.title, q.path, q.filter);
    case FileQuestion::Kind::save: {
        const QString path = QFileDialog::getSaveFileName(parent, q.title, q.path, q.filter);
        return path.isEmpty() ? QStringList{} : QStringList{path};
    }
    }
    return {};
}

}  // namespace

// Passing the returned answerer to a second call restores the earlier state.
FileDialogAnswerer setFileDialogAnswerer(FileDialogAnswerer next) { return std::exchange(answerer(), std::move(next)); }

QString askFileToOpen(QWidget* parent, const QString& title, const QString& startFolder, const QString& filter) {
    // value(0) yields an empty QString for an empty list, where indexing would be out of range.
    return ask(parent, {FileQuestion::Kind::open, title, startFolder, filter}).value(0);
}

QStringList askFilesToOpen(QWidget* parent, const QString& title, const QString& startFolder, const QString& filter) {
    return ask(parent, {FileQuestion::Kind::openMany, title, startFolder, filter});
}

QString askFileToSave(QWidget* parent, const QString& title, const QString& proposedPath, const QString& filter) {
    return ask(parent, {FileQuestion::Kind::save, title, proposedPath, filter}).value(0);
}

}  // namespace bk::app::ui
