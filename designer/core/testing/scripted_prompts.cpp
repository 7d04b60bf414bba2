/*
 * Implements the scripted prompts: each call records what was asked, then takes the next scripted
 * reply from the front of its queue, or a fallback when that queue is empty.
 */
#include "scripted_prompts.h"

namespace sestral::designer::test {

Answer ScriptedPrompts::message(const std::string& text, Icon icon, Buttons buttons, Answer defaultAnswer) {
    // An Ok-only message always answers Ok and never uses up a scripted answer, so queued answers
    // stay for the next question that offers a choice.
    Answer answer = buttons == Buttons::Ok ? Answer::Ok : defaultAnswer;
    if (buttons != Buttons::Ok && !answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    shown.push_back({text, icon, buttons, answer});
    return answer;
}

std::string ScriptedPrompts::chooseFile(const FileRequest& request) {
    fileRequests.push_back(request);
    if (fileNames.empty()) return "";
    std::string name = fileNames.front();
    fileNames.pop_front();
    return name;
}

// A queued std::nullopt lets a test script a cancelled colour dialog between chosen colours.
std::optional<std::int32_t> ScriptedPrompts::chooseColor(std::optional<std::int32_t> initial) {
    colorRequests.push_back(initial);
    if (colors.empty()) return std::nullopt;
    const std::optional<std::int32_t> color = colors.front();
    colors.pop_front();
    return color;
}

std::string ScriptedPrompts::input(const std::string& prompt, const std::string&) {
    inputPrompts.push_back(prompt);
    if (inputs.empty()) return "";
    std::string text = inputs.front();
    inputs.pop_front();
    return text;
}

std::vector<std::string> ScriptedPrompts::texts() const {
    std::vector<std::string> texts;
    for (const Shown& s : shown) texts.push_back(s.text);
    return texts;
}

}  // namespace sestral::designer::test
