// Key Features: what this version brings, from the text file shipped with it. OK offers
// the help's Overview.
#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace sestral::designer {

class HelpService;
class Prompts;

inline constexpr const char* kKeyFeaturesFile = "New1-2-5.txt";

class KeyFeaturesWindow : public QDialog {
    Q_OBJECT
public:
    KeyFeaturesWindow(Prompts& prompts, HelpService& help, QWidget* parent = nullptr);

    // Reads the text file; false (and nothing shown) when it cannot be read.
    bool load(const std::string& path);
    // Loads the file and shows the window modally; false when the file cannot be read.
    static bool showFrom(const std::string& path, Prompts& prompts, HelpService& help, QWidget* parent);

    QPlainTextEdit* display() const { return m_display; }

protected:
    // Esc presses OK.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ok();

    Prompts& m_prompts;
    HelpService& m_help;
    QPushButton* m_ok;
    QPlainTextEdit* m_display;
};

}  // namespace sestral::designer
