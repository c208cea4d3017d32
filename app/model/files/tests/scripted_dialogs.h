// Dialogs for tests: each call takes the next scripted answer of its kind
// and records what it was asked; a call without an answer left fails the
// test and answers as a cancel.
#pragma once

#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "model/files/dialogs.h"

namespace zuvo::app {

class ScriptedDialogs final : public Dialogs {
public:
    std::deque<std::optional<SaveAnswer>> saveAnswers;
    std::deque<std::optional<QString>> openAnswers;
    std::deque<int> alertAnswers;
    std::deque<std::optional<QStringList>> openManyAnswers;

    std::vector<SavePanel> saves;
    std::vector<OpenPanel> opens;
    std::vector<Alert> alerts;

    std::optional<SaveAnswer> save(const SavePanel& panel) override {
        saves.push_back(panel);
        return next(saveAnswers, std::optional<SaveAnswer>(), "save panel");
    }
    std::optional<QString> open(const OpenPanel& panel) override {
        opens.push_back(panel);
        return next(openAnswers, std::optional<QString>(), "open panel");
    }
    std::optional<QStringList> openMany(const OpenPanel& panel) override {
        opens.push_back(panel);
        return next(openManyAnswers, std::optional<QStringList>(), "multi-file open panel");
    }
    int alert(const Alert& alert) override {
        alerts.push_back(alert);
        return next(alertAnswers, -1, ("alert \"" + alert.message + "\"").toStdString().c_str());
    }

private:
    template <typename T>
    static T next(std::deque<T>& answers, T cancel, const char* what) {
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected " << what;
            return cancel;
        }
        T answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

} // namespace zuvo::app
