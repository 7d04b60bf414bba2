/*
 * Implements the base input box and the prompts of an instance that nobody watches.
 * UnattendedPrompts::message picks the answer, formats it through the static line helper and hands
 * the line to the optional sink. File and colour dialogs return their Cancel values at once.
 */
#include "shell/prompts.h"

namespace sestral::designer {

namespace {

const char* kindOf(Icon icon) {
    switch (icon) {
        case Icon::Critical: return "Error: ";
        case Icon::Exclamation: return "Warning: ";
        case Icon::Question: return "Question: ";
        case Icon::Information: return "Notice: ";
        case Icon::None: break;
    }
    return "";
}

const char* answerText(Answer answer) {
    switch (answer) {
        case Answer::Yes: return "Yes";
        case Answer::No: return "No";
        case Answer::Cancel: return "Cancel";
        case Answer::Ok: break;
    }
    return "OK";
}

}  // namespace

// The base input answers as if cancelled, so a subclass without its own input box never waits.
std::string Prompts::input(const std::string&, const std::string&) { return ""; }

UnattendedPrompts::UnattendedPrompts(std::function<void(const std::string&)> sink) : m_sink(std::move(sink)) {}

std::string UnattendedPrompts::line(const std::string& text, Icon icon, Buttons buttons, Answer answer) {
    std::string line = kindOf(icon) + text;
    // Worked: a Question with Yes and No buttons answered No gives "Question: Keep it? [answered
    // No]"; an OK-only box has no suffix.
    if (buttons != Buttons::Ok) line += std::string(" [answered ") + answerText(answer) + "]";
    return line;
}

Answer UnattendedPrompts::message(const std::string& text, Icon icon, Buttons buttons, Answer defaultAnswer) {
    // An OK-only box answers Ok whatever default was passed.
    const Answer answer = buttons == Buttons::Ok ? Answer::Ok : defaultAnswer;
    // With an empty sink the line is dropped, but the answer is still returned.
    if (m_sink) m_sink(line(text, icon, buttons, answer));
    return answer;
}

std::string UnattendedPrompts::chooseFile(const FileRequest&) { return ""; }

std::optional<std::int32_t> UnattendedPrompts::chooseColor(std::optional<std::int32_t>) { return std::nullopt; }

}  // namespace sestral::designer
