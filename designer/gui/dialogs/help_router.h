// The help router: a topic text of a window to a page of the help, shown by the help
// viewer, a separate process (so a modal dialog of the designer never blocks it).
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "widgets/services.h"

class QProcess;

namespace sestral::designer {

// Shows help pages; the designer's own viewer process or, in tests, a record.
class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    virtual void show(const std::string& page) = 0;
    // Closes the viewer this designer started, when it is open.
    virtual void quit() = 0;
};

class HelpRouter : public HelpService {
public:
    // Pages are looked up in helpFolder; the viewer must outlive the router.
    HelpRouter(std::string helpFolder, HelpViewer& viewer);

    void ShowHelpTopic(const std::string& topic) override;

    // The page a topic shows: its context's page, or the contents when the context has no
    // page yet; "" for a topic that shows nothing.
    std::string pageFor(const std::string& topic) const;

private:
    std::string m_folder;
    HelpViewer& m_viewer;
};

// The viewer program (vorrel-help), started with the first page and given every further
// page as a line on its standard input; closing that input ends it.
class HelpProcess : public QObject, public HelpViewer {
    Q_OBJECT
public:
    explicit HelpProcess(QString program, QObject* parent = nullptr);
    ~HelpProcess() override;

    void show(const std::string& page) override;
    void quit() override;

private:
    QString m_program;
    QProcess* m_process = nullptr;
};

}  // namespace sestral::designer
