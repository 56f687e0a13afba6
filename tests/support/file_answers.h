#pragma once

// Answers the file dialogs in place of the system ones while it lives and
// keeps every question asked. Without `answer` every dialog is cancelled.

#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "app/ui/file_dialogs.h"

namespace bk::test {

class FileAnswers {
public:
    using Question = app::ui::FileQuestion;

    FileAnswers()
        : previous_(app::ui::setFileDialogAnswerer([this](QWidget*, const Question& q) {
              asked.push_back(q);
              return answer ? answer(q) : QStringList{};
          })) {}
    ~FileAnswers() { app::ui::setFileDialogAnswerer(std::move(previous_)); }
    FileAnswers(const FileAnswers&) = delete;
    FileAnswers& operator=(const FileAnswers&) = delete;

    // Every dialog, an open, a multiple open or a save, answers these paths.
    void answerAll(QStringList paths) {
        answer = [paths = std::move(paths)](const Question&) { return paths; };
    }

    std::function<QStringList(const Question&)> answer;
    std::vector<Question> asked;

private:
    app::ui::FileDialogAnswerer previous_;
};

}  // namespace bk::test
