// The prompts of a designer that someone watches: message boxes and the file and colour
// dialogs of Qt, over the active window.
#pragma once

#include <string>

#include "shell/prompts.h"

namespace sestral::designer {

class DialogPrompts : public Prompts {
public:
    // File dialogs start in startFolder (the data folder) unless given a path.
    explicit DialogPrompts(std::string startFolder);

    Answer message(const std::string& text, Icon icon, Buttons buttons, Answer defaultAnswer) override;
    std::string chooseFile(const FileRequest& request) override;
    std::optional<std::int32_t> chooseColor(std::optional<std::int32_t> initial) override;
    std::string input(const std::string& prompt, const std::string& initial) override;

private:
    std::string m_startFolder;
};

}  // namespace sestral::designer
