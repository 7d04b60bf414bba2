/*
 * Holds the fixed list of Tip of the Day texts and the rule that maps a stored tip number to the
 * tip shown and the number to store afterwards. The list is built once, on the first call to
 * tipsOfTheDay, and every later call returns the same vector. chooseTip reads only the list's
 * size, so a stored number refers to a position in the list. Adding, removing or reordering tips
 * therefore changes which tip a given stored number shows.
 */
#include "shell/tips.h"

namespace sestral::designer {

// A function-local static is initialised once, on first use, and since C++11 that initialisation
// is thread-safe. Returning a const reference lets callers read the tips without copying the
// vector, and the reference stays valid until the program ends.
const std::vector<std::string>& tipsOfTheDay() {
    // Adjacent string literals are joined by the compiler, so a tip that spans several source
    // lines is still one element. A comma missing between two tips would merge them and change the
    // count that chooseTip and the tests rely on. Within a tip, sentences are separated by two
    // spaces and paragraphs by two line feeds, and the tests search the first tip for both.
    static const std::vector<std::string> tips = {
        "You can run your first report just by selecting a report from the main window and clicking Run.  Sestral "
        "will automatically load your log file(s) into the database.\n\nSubsequent reports will run faster because "
        "your data will already be in the database.",
        "There's a 'How To' section in Help that answers common questions, explains how to get more information "
        "from your web server, using Sestral on intranets and even shows you how to make your reports run faster.",
        "You can use the Report Scheduler to automatically run reports every day.\n\nSelect Report Scheduler from "
        "the Tools menu of the main window.",
        "You can share report designs with other people by importing from someone else's database into your "
        "own.\n\nSee Import on the Report menu in the main window.",
        "You can ensure that your reports are using the latest data by checking 'Update the database before "
        "running' in the Outline tab of the Design window.",
        "By combining the Report Scheduler with the 'Update the database before running this report' checkbox, you "
        "can fully automate the process of updating the database and creating a daily report.  For example, you "
        "could schedule the Yesterday report to run at 2am every morning and send a report via email.",
        "You can make your reports more attractive by using the Format tab in the Design window.  If you're using "
        "Netscape 3.x or Microsoft Internet Explorer, you can even add cell colors and fonts.",
        "If you manage multiple virtual servers, you can make any report automatically run once for each of those "
        "servers simply by checking the 'Run this report for each virtual server' box in the Outline tab of the "
        "report's Design window.",
        "In addition to HTML, you can output reports as Microsoft Word documents with embedded graphics.  Word "
        "documents can be automatically sent via email.\n\nSee the Output tab in the Design window for more "
        "information.",
        "You can use substitution fields to add dates and times to your reports.  You can even use them to "
        "date-stamp reports.  For example, you can set the output HTML file name as Daily@yyyy-mm-dd@.htm.  "
        "\n\nSee 'Substitution Fields' in Help for more information.",
        "If you always want to 'mask-out' requests from your own site, you can tell Sestral to not bother adding "
        "requests from your IPs to the database.  This eliminates the need for filtering, making your reports run "
        "faster.  See the Updates tab of the Options dialog for details.",
        "You can see weekly trends for any report element (such as Total Number of Requests, Number of Visitors, "
        "etc.) by changing that element's Group by setting to Weekly and changing the Time Consolidation to Similar "
        "Times.\n\nSee Grouping in Help for more information.",
        "You can display lists of HTML pages as just URLs, as more-friendly page titles or even both.\n\nSee the "
        "Options tab of any Design window for more information.",
        "If you need to occasionally import old log files, you can check the 'Allow old data to enter the "
        "database' option in the Updates tab of the Options dialog box.  Be sure to turn it off when you're done "
        "to ensure that duplicate data doesn't later enter the database.",
        "If your web server is currently resolving IP addresses into site names, you can reduce its load "
        "considerably by turning that feature off and turning on the 'Look up site names' feature in "
        "Sestral.\n\nSee the Options tab in the Design window for more information.",
        "If you're using multiple virtual domains, you may improve performance by putting each domain into its own "
        "database rather than one master database.\n\nSee the Database tab of the Design window for more "
        "information.",
        "You can use the built-in report elements as a basis for creating new ones.  Select the element, click Copy "
        "then click Properties.",
        "In addition to the pre-defined Site Name Groups for AOL, Compuserve, etc, you can add your own new ones.  "
        "Since Site Name groups can be based on either the resolved site name (such as dialup-17.example.net) or "
        "the IP address, you can also create different groups for an intranet site where different regions of the "
        "country or world use different IP ranges.\n\nSee the Site Name Groups tab of the Database Manager for "
        "more information.",
        "If you don't see a standard report that shows you what you want, you can often use a Crosstab report to "
        "do it yourself.\n\nSee the Definition tab of the Properties dialog box for details.",
        "You can see how visitors use your site by looking at the Path thru the site, Previous pages and Jumps "
        "within the site reports.",
        "You can trace jumps from your site to other sites by using the REDIRECT.EXE/DLL program.  If you have "
        "advertisers, this makes it easy to see how each is doing.\n\nSee 'Tracking Jumps to Other Sites' in Help "
        "for details.",
        "You can measure how effective your site is at keeping visitors by comparing the number of total visits to "
        "the number of single-page visits.  A high percent of single-page visits may indicate that improved entry "
        "pages could make visitors stay longer.",
        "If you have very large files because you manage several virtual servers, you can use the Database tab of "
        "a Design window to split your logs into multiple databases, making your reports run much faster.",
        "You can see how your site has done in the last few time periods by sorting by time and choosing 'Bottom' "
        "in the Options tab of the Properties window.  The 'Top' choice would show how the site did at the "
        "beginning of the period.",
        "You can add arbitrary text such as detailed explanations or comments anywhere on a report by adding Text "
        "elements from the Toolbox.",
        "Sestral also comes as a Professional Edition, with more kinds of reports and tools for larger "
        "sites.\n\nChoose the upgrade item on the Help menu to see what it adds.",
        "If your database is getting very large, you can use the 'Compact the Database' option in the Tools tab of "
        "the Database Manager to shrink it -- often by as much as 40%.",
        "You can run Sestral as a Service (a systemd user service) so it can run scheduled reports without the "
        "need for anyone to be logged in.\n\nSee the Advanced tab in the Options dialog.",
        "You can use the 'Display as' field to give several report elements the same apparent name.\n\nSee the "
        "General tab of the Properties dialog box for details.",
        "You can change the number of items that list-based report elements produce by using the Options tab of "
        "the Properties window.",
        "We'd love to hear from you if you have any suggestions or comments about Sestral or about any other way "
        "we can help you use the Internet or your intranet site.  Write to sestral@example.com, call +1 555 0100 "
        "or visit www.example.com.",
    };
    // The reference is to the static, not to a temporary, so it never dangles.
    return tips;
}

// A number inside the list is shown as it stands, and next is simply one more; the wrap to the
// first tip happens on the following call, when that one-past-the-end value comes back. With 31
// tips, 0 shows tip 0 and stores 1, 30 shows tip 30 and stores 31, and 31 shows tip 0 and stores
// 1.
TipChoice chooseTip(std::int16_t tipOfTheDay) {
    // The size fits in int16_t while the list stays under 32768 tips, which keeps the comparison
    // below within one signed type.
    const auto count = static_cast<std::int16_t>(tipsOfTheDay().size());
    // Negative numbers and any number at or past count fall back to the first tip: -3, 31 and 500
    // each give index 0.
    const std::int16_t index = tipOfTheDay < 0 || tipOfTheDay >= count ? 0 : tipOfTheDay;
    // index is at most count - 1 here, so index + 1 is at most count, and the cast back to int16_t
    // cannot overflow.
    return {static_cast<std::size_t>(index), static_cast<std::int16_t>(index + 1)};
}

}  // namespace sestral::designer
