// The prompts of a designer that someone watches: message boxes and the file and colour
// dialogs of Qt, over the active window.
#pragma once

#include <memory>
#include <string>

#include "shell/prompts.h"

class QMessageBox;
class QWidget;

namespace sestral::designer {

// The box that message() shows, not yet shown.
std::unique_ptr<QMessageBox> messageBox(const std::string& text, Icon icon, Buttons buttons, Answer defaultAnswer,
                                        QWidget* parent);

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
