// How the designer asks and tells the user: message boxes and the file and colour dialogs.
// Every one of them goes through a Prompts object, so that the windows show real dialogs,
// an instance nobody watches (the scheduler service, a run without a display) never waits
// for an answer, and tests script the answers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sestral::designer {

enum class Icon { None, Critical, Exclamation, Question, Information };
enum class Buttons { Ok, YesNo, YesNoCancel };
enum class Answer { Ok, Yes, No, Cancel };

// A file dialog. Filters are "description|patterns" pairs joined by "|" (patterns separated
// by ";"); every dialog offers "All Files" after the caller's filter.
struct FileRequest {
    enum class Kind { Open, Save, Folder };
    Kind kind = Kind::Open;
    std::string filter;
    std::string extension;  // the files' usual extension, without the dot; never added to a chosen name
    std::string title;
    std::string fileName;   // initial name; for Save without one: "*." + extension
    bool mayNotExist = false;  // Open: accept a name that does not exist
};

class Prompts {
public:
    virtual ~Prompts() = default;

    // Shows the text and returns the answer: Ok for Buttons::Ok, else the button chosen.
    // `defaultAnswer` is the button that Enter presses, and the answer of an instance that
    // nobody watches.
    virtual Answer message(const std::string& text, Icon icon, Buttons buttons = Buttons::Ok,
                           Answer defaultAnswer = Answer::Ok) = 0;

    // The chosen path, or "" on Cancel.
    virtual std::string chooseFile(const FileRequest& request) = 0;

    // The chosen colour (0x00BBGGRR), or nothing on Cancel. The dialog starts on `initial`
    // when one is given.
    virtual std::optional<std::int32_t> chooseColor(std::optional<std::int32_t> initial) = 0;

    // An input box asking for one line of text: what was typed, or "" on Cancel. Prompts that
    // nobody answers give "".
    virtual std::string input(const std::string& prompt, const std::string& initial = "");
};

// Prompts of an instance that nobody watches: each message goes to the sink as one line,
// with its kind in front, and takes its default answer; file and colour dialogs are
// cancelled.
class UnattendedPrompts : public Prompts {
public:
    explicit UnattendedPrompts(std::function<void(const std::string&)> sink);

    Answer message(const std::string& text, Icon icon, Buttons buttons, Answer defaultAnswer) override;
    std::string chooseFile(const FileRequest& request) override;
    std::optional<std::int32_t> chooseColor(std::optional<std::int32_t> initial) override;

    // The line a message is written as: "Error: ...", "Question: ... [answered No]", ...
    static std::string line(const std::string& text, Icon icon, Buttons buttons, Answer answer);

private:
    std::function<void(const std::string&)> m_sink;
};

}  // namespace sestral::designer
