#pragma once
// Stand-ins for the message box and the file dialog, for tests of code that asks the user.
// Serve them with ScopedService.
#include "Vmx.Dialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

// Records every message and answers from a queue of modal results (mrOk once it is empty).
class RecordedMessages : public vmx::IMessageDialog
{
public:
    int MessageDlgPosHelp(const QString &msg, vmx::TMsgDlgType type, vmx::TMsgDlgButtons, int, int, int,
                          const QString &) override
    {
        shown.emplace_back(type, msg);
        if (onShow)
            onShow(msg);
        if (answers.empty())
            return vmx::mrOk;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QString last() const { return shown.empty() ? QString() : shown.back().second; }

    std::vector<std::pair<vmx::TMsgDlgType, QString>> shown;
    std::deque<int> answers;
    // Called with each message before it is answered.
    std::function<void(const QString &)> onShow;
};

// Keeps what is set; Execute answers `chosen` (a file name) or cancels when it is empty.
class FakeFileDialog : public vmx::IOpenDialog
{
public:
    QString GetDefaultExt() override { return defaultExt; }
    QString GetFileName() override { return fileName; }
    QString GetFilter() override { return filter; }
    QString GetInitialDir() override { return initialDir; }
    vmx::TOpenOptions GetOptions() override { return options; }
    QString GetTitle() override { return title; }
    void SetDefaultExt(const QString &value) override { defaultExt = value; }
    void SetFileName(const QString &value) override { fileName = value; }
    void SetFilter(const QString &value) override { filter = value; }
    void SetInitialDir(const QString &value) override { initialDir = value; }
    void SetOptions(vmx::TOpenOptions value) override { options = value; }
    void SetTitle(const QString &value) override { title = value; }
    bool GetIsSaveDialog() override { return saveDialog; }
    void SetIsSaveDialog(bool value) override { saveDialog = value; }
    vmx::TOpenOptionsEx GetOptionsEx() override { return optionsEx; }
    void SetOptionsEx(vmx::TOpenOptionsEx value) override { optionsEx = value; }
    bool Execute() override
    {
        ++executed;
        initialDirAtExecute = initialDir;
        if (chosen.isEmpty())
            return false;
        fileName = chosen;
        return true;
    }

    QString defaultExt, fileName, filter, initialDir, title, chosen, initialDirAtExecute;
    vmx::TOpenOptions options;
    vmx::TOpenOptionsEx optionsEx;
    bool saveDialog = false;
    int executed = 0;
};

// Records every option question (its caption) and answers from a queue of choice indexes;
// with the queue empty it answers the question's cancel choice.
class ScriptedOptions : public vmx::IOptionDialog
{
public:
    int GetOption(const QString &caption, const QString &prompt, const QStringList &options, int,
                  int cancelAction) override
    {
        captions.push_back(caption);
        prompts.push_back(prompt);
        choices.push_back(options);
        if (answers.empty())
            return cancelAction;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<QString> captions;
    std::vector<QString> prompts;
    std::vector<QStringList> choices;
    std::deque<int> answers;
};

// Answers the one-line text input from a queue of texts; a null text, or an empty queue,
// cancels. Records what each question showed. Password prompts likewise.
class ScriptedTextInput : public vmx::IInputDialogs
{
public:
    struct Question
    {
        QString caption, prompt, startValue;
        bool listed = false; // choices were offered
        QStringList choices;
    };

    bool GenericTextInput(const QString &caption, const QString &prompt, const QStringList *values,
                          QString &value) override
    {
        asked.push_back({caption, prompt, value, values != nullptr, values ? *values : QStringList()});
        if (answers.empty())
            return false;
        const QString answer = answers.front();
        answers.pop_front();
        if (answer.isNull())
            return false;
        value = answer;
        return true;
    }
    // Answered from Passwords the same way; each prompt's caption is kept.
    bool PasswordInput(const QString &caption, const QString &prompt, const QString &, bool, QString &password) override
    {
        passwordCaptions.push_back(caption);
        passwordPrompts.push_back(prompt);
        if (passwords.empty())
            return false;
        password = passwords.front();
        passwords.pop_front();
        return true;
    }
    bool BrowseForFolder(const QString &, QString &) override { return false; }
    // Answered from FieldAnswers the same way; each question is kept.
    bool SelectFields(const QStringList &names, const QStringList &displayNames, QStringList &selection,
                      const QString &caption) override
    {
        fieldQuestions.push_back({caption, names, displayNames, selection});
        if (fieldAnswers.empty())
            return false;
        selection = fieldAnswers.front();
        fieldAnswers.pop_front();
        return true;
    }
    struct FieldQuestion
    {
        QString caption;
        QStringList names, displayNames, selection;
    };
    std::vector<FieldQuestion> fieldQuestions;
    std::deque<QStringList> fieldAnswers;

    std::vector<Question> asked;
    std::deque<QString> answers;
    std::vector<QString> passwordCaptions;
    std::vector<QString> passwordPrompts;
    std::deque<QString> passwords;
};
