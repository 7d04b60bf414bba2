// What the import works out from a request before it is stored: the exclusion test and the
// analysis stages (keys, path and query, referrer, agent, directory and object type, date
// parts, hour).
//
// Texts are compared with ASCII case folding where a rule says "without regard to case";
// positions are byte positions and cuts count characters.
#pragma once

#include <string>
#include <string_view>

#include "model/log_request.h"

namespace orvasta {

struct ImportRun;

// Analysis stages, by the numbers the storage code passes.
enum AnalysisStage : int {
    kStageDirectory = 1,  // directory, extension, object type (and a script named by its type)
    kStageReferrer = 2,   // Source_Site, Source_Path
    kStageAgent = 3,      // Browser, Operating_System
    kStagePath = 5,       // Application and Application_Argument split off the URL; redirects
    kStageKeys = 8,       // cuts to 255 characters; Day and Year_and_Hour
    kStageDateParts = 9,  // Year .. Year_and_Week with the run's first day of the week
    kStageHour = 10,      // Hour
};

// Whether the run's lists leave the request out: a Domain matching none of
// UpdateOnlyDomainList, a URL matching any of ExcludeExtensionList, an IP matching any of
// ExcludeIPList, a URL matching none of UpdateOnlyURLList (tested in that order; a list
// applies only when it has patterns and the field a value). Patterns follow the LIKE rules
// (* ? # [..]) with ASCII case folding.
bool IsRequestExcluded(const ImportRun& run, const LogRequest& request);

// Runs one stage on the request (unknown stages do nothing). Always True. Stages 1 and 3 use
// the run's loaded ObjectTypeDefs, BrowserDefs and OSDefs, rows whose first column is the
// name (type, browser, system) and whose second is the extension or identifier text.
bool AnalyzeRequest(ImportRun& run, LogRequest& request, int stage);

// A redirect script's query as the redirect target: when the request has an
// Application_Argument and its Application is one of the redirect scripts (Redirect.exe,
// Redirect.dll, Redir.dll, Redirect.cgi, Redirect.pl, without case), Redirect becomes the
// argument and IsRedirect True; for Redir.dll the target after "rdrTgt=" is taken, otherwise
// "http:/x" and "https:/x" are repaired to "http://x" and "https://x".
void ApplyRedirectScript(LogRequest& request);

// The argument of a request to a known redirect script as its target: when IsRedirect and
// Application_Argument has a value, Redirect = the text after the first "rdrTgt=", or else
// the argument with the "http:/" and "https:/" repairs.
void RedirectFromArgument(LogRequest& request);

// "http:/x" -> "http://x", "https:/x" -> "https://x"; other texts unchanged.
void repairRedirectScheme(std::string& target);

// "mm/dd/yy" and "mm/dd/yy hh" of a date: the iDateInfo and iHour keys.
std::string dayKey(DateTime t);
std::string hourKey(DateTime t);

}  // namespace orvasta
