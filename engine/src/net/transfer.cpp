/*
 * Wraps one libcurl easy handle behind Transfer. Its setters put options on the handle, and
 * perform runs the handle and sorts the outcome into a TransferResult. The handle and everything
 * curl reads during perform live in Transfer::State, which is also the user pointer of curl's
 * write, read and progress callbacks. Received data goes to the sink, uploads come from a memory
 * view or a file, and the progress callback serves the host's events, cancel, the time limit and
 * the minimum pace.
 */
#include "net/transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "text_helpers.h"

namespace orvasta::net {

namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    // If curl_global_init fails, the exception leaves call_once without marking it done, so the
    // next Transfer tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl could not be initialised");
    });
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist makeSlist(const std::vector<std::string>& items) {
    curl_slist* list = nullptr;
    for (const std::string& item : items) {
        // curl_slist_append leaves the list untouched when it fails, so the list built so far is
        // freed before throwing.
        curl_slist* grown = curl_slist_append(list, item.c_str());
        if (!grown) {
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = grown;
    }
    return Slist(list);
}

}  // namespace

struct Transfer::State {
    CURL* curl = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    Sink sink;
    bool sinkHadEnough = false;
    std::string_view upload;
    std::size_t uploadAt = 0;
    FILE* uploadFile = nullptr;
    TransferWatch watch;
    std::int64_t startMs = 0;
    bool timedOut = false;
    bool cancelled = false;
    bool tooSlow = false;
    std::int64_t lastDone = -1, lastTotal = -1;
    std::optional<TransferPace> pace;
    // curl does not copy these lists, so they are kept here as long as the handle may use them.
    // Assigning a new list frees the old one.
    Slist ftpCommands, recipients, resolve;
    // An exception of a callback (a sink, the host's events, progress) is kept here and thrown
    // again once curl has returned: it must never unwind through curl's C frames.
    std::exception_ptr failure;

    ~State() {
        if (uploadFile) std::fclose(uploadFile);
        if (curl) curl_easy_cleanup(curl);
    }

    template <typename Result, typename Body>
    static Result guarded(void* self, Result stop, Body&& body) noexcept {
        auto& state = *static_cast<State*>(self);
        try {
            return body(state);
        } catch (...) {
            state.failure = std::current_exception();
            return stop;
        }
    }

    static std::size_t onReceive(char* data, std::size_t size, std::size_t count, void* self) noexcept {
        return guarded(self, std::size_t{CURL_WRITEFUNC_ERROR}, [&](State& state) { return receive(state, data, size * count); });
    }
    static std::size_t onSend(char* buffer, std::size_t size, std::size_t count, void* self) noexcept {
        return guarded(self, std::size_t{CURL_READFUNC_ABORT}, [&](State& state) { return send(state, buffer, size * count); });
    }
    static int onProgress(void* self, curl_off_t downTotal, curl_off_t downDone, curl_off_t upTotal, curl_off_t upDone) noexcept {
        return guarded(self, 1, [&](State& state) { return progress(state, downTotal, downDone, upTotal, upDone); });
    }

    // Without a sink the bytes are accepted and dropped. A sink that answers false marks the stop
    // as wanted, so perform can tell it apart from a real write error.
    static std::size_t receive(State& state, const char* data, std::size_t bytes) {
        if (!state.sink) return bytes;
        if (state.sink(std::string_view(data, bytes))) return bytes;
        state.sinkHadEnough = true;
        return CURL_WRITEFUNC_ERROR;
    }

    static std::size_t send(State& state, char* buffer, std::size_t room) {
        if (state.uploadFile) {
            const std::size_t read = std::fread(buffer, 1, room, state.uploadFile);
            if (read == 0 && std::ferror(state.uploadFile)) return CURL_READFUNC_ABORT;
            return read;
        }
        // Hands out the next slice of the memory upload. Returning 0 at its end tells curl the
        // upload is complete.
        const std::size_t n = std::min(room, state.upload.size() - state.uploadAt);
        std::copy_n(state.upload.data() + state.uploadAt, n, buffer);
        state.uploadAt += n;
        return n;
    }

    static int progress(State& state, curl_off_t downTotal, curl_off_t downDone, curl_off_t upTotal, curl_off_t upDone) {
        const TransferWatch& watch = state.watch;
        if (watch.yield) watch.yield();
        if (watch.cancelled && watch.cancelled()) {
            state.cancelled = true;
            return 1;
        }
        // The clock is read only when a time limit or a pace is set. A pace found too slow ends
        // the transfer as a timeout, with tooSlow set so perform can say why.
        if (watch.clock && (watch.limitMs > 0 || state.pace)) {
            const std::int64_t now = watch.clock->monotonicMs();
            if (state.pace && state.pace->tooSlow(now, downDone + upDone)) state.tooSlow = true;
            if (state.tooSlow || (watch.limitMs > 0 && now - state.startMs >= watch.limitMs)) {
                state.timedOut = true;
                return 1;
            }
        }
        if (watch.progress) {
            // Any upload count makes this an upload, reported with its own numbers. Progress is
            // passed on only when done or total changed, so repeated calls with the same numbers
            // stay silent.
            const bool up = upTotal > 0 || upDone > 0;
            const std::int64_t done = up ? upDone : downDone;
            const std::int64_t total = up ? upTotal : downTotal;
            if (done != state.lastDone || total != state.lastTotal) {
                state.lastDone = done;
                state.lastTotal = total;
                watch.progress(done, total);
            }
        }
        return 0;
    }
};

Transfer::Transfer() : m_state(std::make_unique<State>()) {
    initialiseCurlOnce();
    m_state->curl = curl_easy_init();
    if (!m_state->curl) throw std::runtime_error("libcurl could not start a transfer");
    CURL* c = m_state->curl;
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_state->error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // No proxy of the environment: a login must not go through one nobody chose (setProxy
    // names the one the settings give).
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    // Progress must be on, or the callback that checks cancel and the limits would never run.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &State::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, m_state.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &State::onReceive);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, m_state.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &State::onSend);
    curl_easy_setopt(c, CURLOPT_READDATA, m_state.get());
    // Only the protocols the engine speaks, also across redirects.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp,ftps,http,https,smtp,smtps");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
}

Transfer::~Transfer() = default;

void Transfer::setUrl(const std::string& url) { curl_easy_setopt(m_state->curl, CURLOPT_URL, url.c_str()); }

void Transfer::setLogin(const std::string& user, const std::string& password) {
    curl_easy_setopt(m_state->curl, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(m_state->curl, CURLOPT_PASSWORD, password.c_str());
}

void Transfer::setProxy(const std::string& host, long port) {
    curl_easy_setopt(m_state->curl, CURLOPT_PROXY, host.c_str());
    if (port > 0) curl_easy_setopt(m_state->curl, CURLOPT_PROXYPORT, port);
}

void Transfer::setFtpActive(bool active) {
    // "-" lets curl choose the local address for active FTP. nullptr returns to passive mode.
    curl_easy_setopt(m_state->curl, CURLOPT_FTPPORT, active ? "-" : nullptr);
}

void Transfer::setFtpAscii(bool ascii) { curl_easy_setopt(m_state->curl, CURLOPT_TRANSFERTEXT, ascii ? 1L : 0L); }

void Transfer::setFtpCommands(const std::vector<std::string>& commands) {
    m_state->ftpCommands = makeSlist(commands);
    curl_easy_setopt(m_state->curl, CURLOPT_QUOTE, m_state->ftpCommands.get());
}

void Transfer::setFtpNamesOnly(bool namesOnly) {
    curl_easy_setopt(m_state->curl, CURLOPT_DIRLISTONLY, namesOnly ? 1L : 0L);
}

void Transfer::connectAddress(const std::string& host, long port, const std::string& address) {
    // CURLOPT_RESOLVE takes entries of the form host:port:address; this one pins that host and
    // port to the given address.
    m_state->resolve = makeSlist({host + ":" + std::to_string(port) + ":" + address});
    curl_easy_setopt(m_state->curl, CURLOPT_RESOLVE, m_state->resolve.get());
}

void Transfer::requireTls(bool required) {
    curl_easy_setopt(m_state->curl, CURLOPT_USE_SSL, required ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_NONE));
}

void Transfer::receiveInto(Sink sink) { m_state->sink = std::move(sink); }

void Transfer::sendFrom(std::string_view bytes) {
    // Only the view is kept, so the bytes must stay alive until perform has returned.
    m_state->upload = bytes;
    m_state->uploadAt = 0;
    curl_easy_setopt(m_state->curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_state->curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
}

void Transfer::sendFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("The file " + path + " could not be opened for sending");
    // A second call closes the file opened before. The file's size is not passed to curl.
    if (m_state->uploadFile) std::fclose(m_state->uploadFile);
    m_state->uploadFile = file;
    curl_easy_setopt(m_state->curl, CURLOPT_UPLOAD, 1L);
}

void Transfer::setMailFrom(const std::string& from) { curl_easy_setopt(m_state->curl, CURLOPT_MAIL_FROM, from.c_str()); }

void Transfer::setMailRecipients(const std::vector<std::string>& recipients) {
    m_state->recipients = makeSlist(recipients);
    curl_easy_setopt(m_state->curl, CURLOPT_MAIL_RCPT, m_state->recipients.get());
}

void Transfer::watch(TransferWatch watch) { m_state->watch = std::move(watch); }

TransferResult Transfer::perform() {
    State& s = *m_state;
    // Every run starts from fresh per-run state, so the same Transfer can be performed again with
    // its options kept.
    s.error[0] = '\0';
    s.sinkHadEnough = s.timedOut = s.cancelled = s.tooSlow = false;
    s.failure = nullptr;
    s.lastDone = s.lastTotal = -1;
    s.startMs = s.watch.clock ? s.watch.clock->monotonicMs() : 0;
    s.pace.reset();
    if (s.watch.paceWindowMs > 0) s.pace.emplace(s.watch.paceWindowMs, s.watch.minBytesPerSecond, s.startMs);
    const CURLcode code = curl_easy_perform(s.curl);
    // The rethrow comes before any result is read, so a throwing callback never turns into a
    // Failed TransferResult.
    if (s.failure) std::rethrow_exception(std::exchange(s.failure, nullptr));

    TransferResult result;
    result.curlCode = static_cast<int>(code);
    curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &result.responseCode);
    // A write error caused by the sink asking to stop counts as success, and curlCode is cleared
    // to match.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && s.sinkHadEnough)) {
        result.end = TransferEnd::Done;
        result.curlCode = 0;
    } else if (s.timedOut) {
        result.end = TransferEnd::TimedOut;
        result.tooSlow = s.tooSlow;
        // For example, a 30000 ms window and 100 bytes a second read "less than 100 bytes a second
        // over 30 seconds".
        result.text = s.tooSlow ? "The transfer moved less than " + std::to_string(s.watch.minBytesPerSecond) +
                                      " bytes a second over " + std::to_string(s.watch.paceWindowMs / 1000) + " seconds"
                                : std::string("The transfer took longer than its limit");
    } else if (s.cancelled) {
        result.end = TransferEnd::Cancelled;
        result.text = "The transfer was cancelled";
    } else {
        result.end = TransferEnd::Failed;
        // curl's detailed error buffer is preferred. The generic text for the code is the
        // fallback.
        result.text = s.error[0] ? std::string(s.error) : std::string(curl_easy_strerror(code));
    }
    return result;
}

bool TransferPace::tooSlow(std::int64_t nowMs, std::int64_t moved) {
    // Takes a sample at most once a second. m_looks must hold at least one sample, because back()
    // is read first.
    if (nowMs - m_looks.back().first >= 1000) m_looks.emplace_back(nowMs, moved);
    const std::int64_t windowStart = nowMs - m_windowMs;
    while (m_looks.size() > 1 && m_looks[1].first <= windowStart) m_looks.pop_front();
    const auto [since, movedThen] = m_looks.front();
    if (since > windowStart) return false;  // not a whole window yet
    // The bytes required grow with the time since that sample, with a minimum of 1. At 100 bytes a
    // second and a front sample 30500 ms back, 3050 bytes are needed, so 3000 moved is too slow.
    const std::int64_t needed = std::max<std::int64_t>(1, m_minBytesPerSecond * (nowMs - since) / 1000);
    return moved - movedThen < needed;
}

// Each of these picks out one kind of refusal by its curl code, and only for a Failed result.
bool TransferResult::folderRefused() const {
    return end == TransferEnd::Failed && curlCode == CURLE_REMOTE_ACCESS_DENIED;
}

bool TransferResult::loginRefused() const { return end == TransferEnd::Failed && curlCode == CURLE_LOGIN_DENIED; }

bool TransferResult::tlsRefused() const { return end == TransferEnd::Failed && curlCode == CURLE_USE_SSL_FAILED; }

std::string urlEscape(std::string_view text, bool keepSlash) { return sestral::PercentEncode(text, keepSlash); }

}  // namespace orvasta::net
