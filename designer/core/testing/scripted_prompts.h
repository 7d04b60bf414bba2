// Test support: prompts that record every message and answer from a script. A message with
// no scripted answer left takes its default answer; a file or colour dialog with none is
// cancelled.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "shell/prompts.h"

namespace sestral::designer::test {

class ScriptedPrompts : public Prompts {
public:
    struct Shown {
        std::string text;
        Icon icon;
        Buttons buttons;
        Answer answer;
    };

    Answer message(const std::string& text, Icon icon, Buttons buttons, Answer defaultAnswer) override;
    std::string chooseFile(const FileRequest& request) override;
    std::optional<std::int32_t> chooseColor(std::optional<std::int32_t> initial) override;
    std::string input(const std::string& prompt, const std::string& initial) override;

    // The texts shown, in order.
    std::vector<std::string> texts() const;

    std::deque<Answer> answers;
    std::deque<std::string> fileNames;
    std::deque<std::optional<std::int32_t>> colors;
    std::deque<std::string> inputs;  // an input box with none left is cancelled

    std::vector<Shown> shown;
    std::vector<FileRequest> fileRequests;
    std::vector<std::optional<std::int32_t>> colorRequests;
    std::vector<std::string> inputPrompts;
};

}  // namespace sestral::designer::test
