// The About box, which is also the splash window during start-up (then without buttons).
#pragma once

#include <functional>
#include <memory>

#include "shell/maker_info.h"
#include "widgets/small_dialog.h"

namespace Ui {
class AboutDialog;
}

namespace sestral::designer {

class AboutDialog : public SmallDialog {
    Q_OBJECT
public:
    // openWebSite: opens the maker's web site (the window order left as it is).
    AboutDialog(const MakerInfo& maker, std::function<void(QWidget&, const std::string&)> openWebSite,
                QWidget* parent = nullptr);
    ~AboutDialog() override;

    // The splash form: no buttons.
    void setSplash(bool splash);

private:
    std::unique_ptr<Ui::AboutDialog> m_ui;
};

}  // namespace sestral::designer
