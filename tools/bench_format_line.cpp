// sestral-bench-format: the reading of log lines alone, with the built-in combined layout or
// with a layout given as the server's own format line, so that the two can be timed side by
// side on the same log, two commands run in turn.
//
//   sestral-bench-format [--format TEXT] [--passes N] LOGFILE
//
// Reads LOGFILE into memory, then parses every line N times (default 3) into one request as an
// update does (the exclusion test and the first analysis stage included), with the built-in
// combined layout or, with --format, the format line. Prints the lines per second of the
// parsing alone and how many lines were accepted, so that a run of each can be checked to
// have read the log alike.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "import/log_format_line.h"
#include "import/log_parser.h"
#include "object/engine_factory.h"
#include "object/kestrom32.h"
#include "report/report_run.h"

namespace {

const char* const kUsage = "usage: sestral-bench-format [--format TEXT] [--passes N] LOGFILE\n";

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> format;
    int passes = 3;
    std::string log;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc) {
            format = argv[++i];
        } else if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
            passes = std::atoi(argv[++i]);
        } else if (argv[i][0] != '-' && log.empty()) {
            log = argv[i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (log.empty() || passes < 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        std::optional<orvasta::LogFormatLine> layout;
        if (format) {
            std::string error;
            layout = orvasta::LogFormatLine::compile(*format, error);
            if (!layout) {
                std::fprintf(stderr, "sestral-bench-format: %s\n", error.c_str());
                return 2;
            }
        }
        const std::vector<std::string> lines = readLines(log);

        const std::filesystem::path data =
            std::filesystem::temp_directory_path() / ("sestral-bench-format-" + std::to_string(::getpid()));
        orvasta::HostContext host;
        host.dataFolder = data.string();
        std::optional<orvasta::Kestrom32Impl> engine;
        engine.emplace(orvasta::completeHostContext(host));
        orvasta::ReportRun run(engine->services());

        orvasta::LogRequest request;
        long long accepted = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int pass = 0; pass < passes; ++pass)
            for (const std::string& line : lines)
                accepted += layout ? layout->parse(run, line, request) : orvasta::ParseLogLine(run, line, request, 1);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        std::printf("%s: %zu lines x %d passes in %.3f s, %.0f lines/s, %lld accepted\n",
                    layout ? "format line" : "built-in combined", lines.size(), passes, seconds,
                    static_cast<double>(lines.size()) * passes / seconds, accepted / passes);
        engine.reset();
        std::error_code ignored;
        std::filesystem::remove_all(data, ignored);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sestral-bench-format: %s\n", e.what());
        return 1;
    }
}
