/*
 * Runs the batch pass that gives iIP rows without a site name a reverse-DNS answer, and the single
 * look-ups that read or fill one row. ReverseDNSLookup builds a ReverseDnsPass. The pass selects
 * the pending addresses and spreads them over a ring of slots, with up to kDnsLookupsInFlight
 * c-ares look-ups at once, and collects answers as its own loop polls the resolver's sockets.
 * Answered or timed-out slots become DnsEdit records, written in batches of kDnsAnswersPerCommit,
 * each batch in one transaction. GetHostName and ResolveAddress instead make one blocking call
 * each through the engine's NameResolver.
 */
#include "names/reverse_dns.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <array>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "db/transaction.h"
#include "logdb/logdb_open.h"
#include "logdb/recompute.h"
#include "model/log_text.h"
#include "names/name_resolver.h"
#include "orvasta/texts.h"
#include "run/engine_services.h"
#include "run/engine_settings.h"
#include "run/progress.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

namespace db = sestral::db;

namespace {

// Slots 0..32: one more than the look-ups in flight, so a free slot is always found.
constexpr int kSlotCount = kDnsLookupsInFlight + 1;
// The longest real wait on the sockets before the pass looks at its limits, Cancel and the
// host's events again.
constexpr int kPollSliceMs = 20;
// The resolver's own limits, inside kDnsQueryLimitMs: 2 s for the first try, 4 s for the second.
constexpr int kResolverTimeoutMs = 2000;
constexpr int kResolverTries = 2;
// A start that fails is tried again after a pause, this often in all.
constexpr int kStartAttempts = 3;
constexpr int kStartRetryPauseSeconds = 1;
// The result code of an answer that is the address itself (the text is no numeric address).
constexpr int kAddressIsAnswer = 25;
// Pause after the no-name-service status is set, before the pass returns false.
constexpr int kNoServicePauseSeconds = 5;
// Site names are cut to this many characters before they are stored.
constexpr std::size_t kSiteNameChars = 255;

std::string formatCount(std::int64_t n) { return sestral::vbFormatNumber(n, "#,##0"); }

// A database error puts its number in front of its message; any other exception gives its what()
// text alone.
std::string errorText(const std::exception& e) {
    if (const auto* d = dynamic_cast<const db::DbError*>(&e)) return std::to_string(d->number()) + " " + d->what();
    return e.what();
}

std::string engineSetting(const LogDbRun& run, const std::string& name, const std::string& fallback) {
    return run.services().settings().read(kEngineGeneralKey, name, fallback);
}

// The text after the last "."; nullopt without one.
std::optional<std::string> textAfterLastDot(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    return name.substr(dot + 1);
}

// ares_library_init runs once per process and its status is kept, so after a failed start every
// later resolver throws the same error without trying again.
void initResolverLibrary() {
    static std::once_flag once;
    static int status = ARES_SUCCESS;
    std::call_once(once, [] { status = ::ares_library_init(ARES_LIB_INIT_ALL); });
    if (status != ARES_SUCCESS)
        throw std::runtime_error(std::string("the resolver could not start: ") + ::ares_strerror(status));
}

// An asynchronous resolver channel whose sockets the pass polls itself. Answers arrive only
// inside pump() and lookUp(), on the calling thread.
class AsyncResolver {
public:
    // One answer: the host name (empty when none) and the resolver's status.
    using Answer = std::function<void(const std::string& hostName, int status)>;

    // Registers a socket-state callback so the pass knows which sockets to poll, limits look-ups
    // to name servers, and sets the per-try timeout and the try count. A non-empty servers string
    // replaces the system's name servers. If that string is rejected, the channel is destroyed
    // before the throw, because the destructor does not run for a constructor that throws.
    explicit AsyncResolver(const std::string& servers) {
        initResolverLibrary();
        ares_options options{};
        int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_LOOKUPS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
        options.sock_state_cb = &AsyncResolver::socketState;
        // The callback data is this object's address, which is why the class cannot be copied.
        options.sock_state_cb_data = this;
        char lookups[] = "b";  // name servers only, never the hosts file
        options.lookups = lookups;
        options.timeout = kResolverTimeoutMs;
        options.tries = kResolverTries;
        int status = ::ares_init_options(&m_channel, &options, mask);
        if (status != ARES_SUCCESS)
            throw std::runtime_error(std::string("the resolver could not start: ") + ::ares_strerror(status));
        if (!servers.empty()) {
            status = ::ares_set_servers_ports_csv(m_channel, servers.c_str());
            if (status != ARES_SUCCESS) {
                ::ares_destroy(m_channel);
                throw std::runtime_error("the name servers \"" + servers + "\" cannot be used: " +
                                         ::ares_strerror(status));
            }
        }
    }

    // Look-ups still running end here; their answers are dropped.
    ~AsyncResolver() { ::ares_destroy(m_channel); }

    AsyncResolver(const AsyncResolver&) = delete;
    AsyncResolver& operator=(const AsyncResolver&) = delete;

    // Starts the reverse look-up of a numeric IPv4 or IPv6 address; false when the text is
    // neither. The answer may come before this returns.
    bool lookUp(const std::string& address, Answer answer) {
        in_addr v4{};
        in6_addr v6{};
        // The callback lives on the heap and is handed to c-ares only once the text has parsed.
        // For text that is no address, the unique_ptr frees it here.
        auto pending = std::make_unique<Answer>(std::move(answer));
        if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
            ::ares_gethostbyaddr(m_channel, &v4, sizeof v4, AF_INET, &AsyncResolver::answered, pending.release());
        } else if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
            ::ares_gethostbyaddr(m_channel, &v6, sizeof v6, AF_INET6, &AsyncResolver::answered, pending.release());
        } else {
            return false;
        }
        return true;
    }

    // Waits at most maxWaitMs (real time) for the sockets, then lets the resolver read what
    // arrived and act on its own time-outs.
    void pump(int maxWaitMs) {
        // limit caps the wait: for example, maxWaitMs 20 gives {0 s, 20000 µs}. ares_timeout
        // returns the shorter of it and the resolver's next time-out.
        timeval limit{maxWaitMs / 1000, (maxWaitMs % 1000) * 1000};
        timeval next{};
        const timeval* wait = ::ares_timeout(m_channel, &limit, &next);
        // Microseconds are rounded up, so 1 µs left waits 1 ms instead of polling with 0 and
        // spinning.
        const int waitMs = static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
        std::vector<pollfd> fds;
        fds.reserve(m_sockets.size());
        for (const auto& [fd, events] : m_sockets) fds.push_back(pollfd{fd, events, 0});
        // With no sockets open, poll just waits for waitMs.
        const int ready = ::poll(fds.data(), fds.size(), waitMs);
        bool processed = false;
        if (ready > 0) {
            for (const pollfd& p : fds) {
                if (p.revents == 0) continue;
                const bool readable = (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
                const bool writable = (p.revents & POLLOUT) != 0;
                ::ares_process_fd(m_channel, readable ? p.fd : ARES_SOCKET_BAD, writable ? p.fd : ARES_SOCKET_BAD);
                processed = true;
            }
        }
        // When no socket was ready, the resolver is still called once, so that queries past their
        // time-out end and their callbacks run with a failure status.
        if (!processed) ::ares_process_fd(m_channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    }

private:
    // Mirrors c-ares's interest in each socket into m_sockets. A socket with neither read nor
    // write interest is removed, so pump stops polling it.
    static void socketState(void* data, ares_socket_t fd, int readable, int writable) {
        auto* self = static_cast<AsyncResolver*>(data);
        if (!readable && !writable)
            self->m_sockets.erase(fd);
        else
            self->m_sockets[fd] = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
    }

    // Takes back ownership of the callback made in lookUp, so it is freed on every path.
    // ARES_EDESTRUCTION comes while the channel is being destroyed, and then the answer is not
    // passed on.
    static void answered(void* arg, int status, int /*timeouts*/, hostent* host) {
        std::unique_ptr<Answer> answer(static_cast<Answer*>(arg));
        if (status == ARES_EDESTRUCTION) return;
        std::string name;
        if (status == ARES_SUCCESS && host && host->h_name) name = host->h_name;
        (*answer)(name, status);
    }

    ares_channel m_channel = nullptr;
    std::map<ares_socket_t, short> m_sockets;
};

// One place in the look-up ring. A slot is free while address is empty, pending while address is
// set and answer empty, and answered but not yet stored while both are set.
struct DnsSlot {
    std::string address;  // empty: free
    std::string answer;   // empty: no answer yet
    std::int64_t ipid = 0;
    std::uint64_t ticket = 0;  // the look-up the slot waits for; answers to older ones are dropped
    // Start time on the engine's monotonic clock; waitRound compares it with kDnsQueryLimitMs.
    std::int64_t startedMs = 0;
};

// One iIP edit, written with the others of its hundred.
struct DnsEdit {
    std::int64_t ipid = 0;
    // A failed edit uses the UPDATE that counts attempts, with address as the site name it may
    // store; siteName is then left empty.
    bool failed = false;
    std::string address;
    std::string siteName;
    Value extension;  // Null: none
};

// Holds the state of one pass: the slot ring, the count of look-ups started but not settled, the
// progress counts and the edits not yet written. All of it runs on the calling thread; answers
// reach DNSResultReceived only from inside pump or lookUp.
class ReverseDnsPass {
public:
    ReverseDnsPass(LogDbRun& run, bool refreshHeartbeat)
        : m_run(run), m_clock(clockOf(run)), m_refreshHeartbeat(refreshHeartbeat) {}

    bool lookUpAll();

private:
    struct Address {
        std::string ip;
        std::int64_t ipid;
    };

    bool nameServiceAnswers();
    std::vector<Address> addressesToResolve();
    void showProgress();
    bool cancelled();

    void SetDNSCtrl(int slot);
    void DNSResultReceived(int slot, std::uint64_t ticket, const std::string& hostName, int code);
    void StoreDNSEntry(int slot, bool timedOut = false);
    void storeAnswered();
    void waitRound();
    bool anyPending() const { return m_pending > 0; }
    void writeEdits();

    LogDbRun& m_run;
    Clock& m_clock;
    bool m_refreshHeartbeat;
    std::array<DnsSlot, kSlotCount> m_slots{};
    // Starts at the last slot, so the first search picks slot 0.
    int m_lastSlot = kSlotCount - 1;
    // Look-ups started and neither answered nor given up; the main loop keeps it below
    // kDnsLookupsInFlight before each start.
    int m_pending = 0;
    std::int64_t m_answered = 0;
    std::int64_t m_total = 0;
    std::vector<DnsEdit> m_edits;
    // Declared last, so it goes first: look-ups still running end before the slots go.
    std::unique_ptr<AsyncResolver> m_resolver;
};

bool ReverseDnsPass::cancelled() { return cancelRequested(m_run); }

// The name service counts as answering when either configured test host resolves through the
// engine's NameResolver; an empty setting is skipped.
bool ReverseDnsPass::nameServiceAnswers() {
    for (const auto& [value, fallback] : {std::pair{kDnsTestHost1Value, kDefaultDnsTestHost1},
                                          std::pair{kDnsTestHost2Value, kDefaultDnsTestHost2}}) {
        const std::string name = engineSetting(m_run, value, fallback);
        if (!name.empty() && !ResolveAddress(m_run, name).empty()) return true;
    }
    return false;
}

// Selects rows with no site name and fewer than two failed attempts, in IPID order. rows is
// cleared inside the retried body, so a retry after a partial read keeps no duplicates.
std::vector<ReverseDnsPass::Address> ReverseDnsPass::addressesToResolve() {
    std::vector<Address> rows;
    db::Database& database = runDatabase(m_run);
    auto retrier = makeRetrier(m_run, db::RetryForm::Plain);
    retrier.run([&] {
        rows.clear();
        db::Statement select = database.prepare(
            "SELECT IP, IPID FROM iIP WHERE (Site_Name IS NULL OR Site_Name = '') AND IP IS NOT NULL "
            "AND IP <> '' AND ifnull(LookupAttempts, 0) < 2 ORDER BY IPID");
        while (select.step()) rows.push_back(Address{select.getText(0), select.getInt64(1)});
    });
    return rows;
}

// The percent uses integer division: 37 examined of 150 gives 24. It is 0 when there is nothing to
// examine. The host's events are handled after each status update.
void ReverseDnsPass::showProgress() {
    setStatus(m_run,
              std::string(texts::kProgressLookingUp) + " (" + formatCount(m_answered) + " of " +
                  formatCount(m_total) + " IPs examined)",
              100, m_total > 0 ? static_cast<std::int32_t>(m_answered * 100 / m_total) : 0);
    processHostEvents(m_run);
}

// Starts the look-up for a slot and captures the slot's ticket, so an answer that arrives after
// the slot was reused is dropped. Text that is no numeric address is answered at once with
// kAddressIsAnswer. Out of memory is retried after a pause, kStartAttempts times in all, then
// counted as an ARES_ENOMEM answer, which stores as not found.
void ReverseDnsPass::SetDNSCtrl(int slot) {
    DnsSlot& s = m_slots[static_cast<std::size_t>(slot)];
    const std::uint64_t ticket = s.ticket;
    for (int attempt = 1;; ++attempt) {
        try {
            const bool started = m_resolver->lookUp(s.address, [this, slot, ticket](const std::string& name, int status) {
                DNSResultReceived(slot, ticket, name, status);
            });
            if (!started) DNSResultReceived(slot, ticket, std::string(), kAddressIsAnswer);
            return;
        } catch (const std::bad_alloc&) {
            diagnose(m_run, "SetDNSCtrl " + std::to_string(slot) + ".  CurrentState = " + std::to_string(ARES_ENOMEM));
            if (attempt >= kStartAttempts) {
                DNSResultReceived(slot, ticket, std::string(), ARES_ENOMEM);
                return;
            }
            sestral::PauseSeconds(kStartRetryPauseSeconds, m_clock, [this] { processHostEvents(m_run); });
        }
    }
}

// Records an answer in its slot: the host name, the address itself for kAddressIsAnswer, and
// kDnsNotFound otherwise. Each accepted answer lowers m_pending once; the guard makes duplicate
// and late answers do nothing.
void ReverseDnsPass::DNSResultReceived(int slot, std::uint64_t ticket, const std::string& hostName, int code) {
    DnsSlot& s = m_slots[static_cast<std::size_t>(slot)];
    // An answer to a look-up the pass already gave up on (its slot was stored as timed out).
    if (s.ticket != ticket || s.address.empty() || !s.answer.empty()) return;
    if (!hostName.empty())
        s.answer = hostName;
    else if (code == kAddressIsAnswer)
        s.answer = s.address;
    else
        s.answer = kDnsNotFound;
    --m_pending;
}

void ReverseDnsPass::StoreDNSEntry(int slot, bool timedOut) {
    DnsSlot& s = m_slots[static_cast<std::size_t>(slot)];
    DnsEdit edit;
    edit.ipid = s.ipid;
    edit.address = s.address;
    if (s.answer == kDnsNotFound || timedOut) {
        // At the second failure the address becomes its own site name.
        edit.failed = true;
        const auto extension = textAfterLastDot(s.address);
        edit.extension = extension ? Value(*extension) : Value::null();
    } else {
        // The answer is made valid UTF-8 and cut before the extension is taken, so the extension
        // comes from the name as stored. An empty text after the last dot stays Null, and coalesce
        // then keeps the row's Extension.
        edit.siteName = sestral::toValidUtf8(s.answer);
        cutChars(edit.siteName, kSiteNameChars);
        const auto extension = textAfterLastDot(edit.siteName);
        edit.extension = extension && !extension->empty() ? Value(*extension) : Value::null();
    }
    m_edits.push_back(std::move(edit));
    // A timed-out slot had no answer and still counted in m_pending; an answered slot was already
    // taken off in DNSResultReceived.
    if (timedOut && s.answer.empty()) --m_pending;
    s.address.clear();
    s.answer.clear();
    // Raising the ticket makes any late answer to this look-up fail DNSResultReceived's check once
    // the slot is reused.
    ++s.ticket;
    ++m_answered;
    // A full batch is written at once, so at most kDnsAnswersPerCommit edits wait in memory.
    if (static_cast<int>(m_edits.size()) >= kDnsAnswersPerCommit) writeEdits();
}

// Stores every slot that holds an answer, which frees those slots for new addresses.
void ReverseDnsPass::storeAnswered() {
    for (int i = 0; i < kSlotCount; ++i) {
        const DnsSlot& s = m_slots[static_cast<std::size_t>(i)];
        if (!s.address.empty() && !s.answer.empty()) StoreDNSEntry(i);
    }
}

// One round of waiting: the sockets for a short real slice, then the look-ups that are over
// their limit on the engine's clock are given up as timed out.
void ReverseDnsPass::waitRound() {
    m_resolver->pump(kPollSliceMs);
    processHostEvents(m_run);
    const std::int64_t now = m_clock.monotonicMs();
    for (int i = 0; i < kSlotCount; ++i) {
        const DnsSlot& s = m_slots[static_cast<std::size_t>(i)];
        if (!s.address.empty() && s.answer.empty() && now - s.startedMs >= kDnsQueryLimitMs) StoreDNSEntry(i, true);
    }
}

// Writes the kept answers in one short transaction. A hundred that cannot be written after
// the retries is dropped (those addresses are tried again by a later pass).
void ReverseDnsPass::writeEdits() {
    // The edits are swapped out before writing, so a batch that fails is dropped and not written
    // again with the next one, and StoreDNSEntry starts a fresh batch.
    if (m_edits.empty()) return;
    std::vector<DnsEdit> edits;
    edits.swap(m_edits);
    db::Database& database = runDatabase(m_run);
    try {
        auto retrier = makeRetrier(m_run, db::RetryForm::Lock);
        retrier.run([&] {
            db::Transaction transaction(database);
            db::Statement found = database.prepare(
                "UPDATE iIP SET Site_Name = ?2, Extension = coalesce(?3, Extension) WHERE IPID = ?1");
            // A failure adds one to LookupAttempts. The CASE reads the column's old value, so the
            // count goes NULL, then 1, then 2, and only at the update that makes it 2 do the
            // address and its extension become the site name. From then on addressesToResolve no
            // longer selects the row.
            db::Statement failed = database.prepare(
                "UPDATE iIP SET LookupAttempts = ifnull(LookupAttempts, 0) + 1, "
                "Site_Name = CASE WHEN ifnull(LookupAttempts, 0) + 1 >= 2 THEN ?2 ELSE Site_Name END, "
                "Extension = CASE WHEN ifnull(LookupAttempts, 0) + 1 >= 2 THEN ?3 ELSE Extension END "
                "WHERE IPID = ?1");
            for (const DnsEdit& e : edits) {
                db::Statement& s = e.failed ? failed : found;
                // Parameter 2 is the address for a failure and the found name otherwise; parameter
                // 3 may be Null.
                s.bind(1, e.ipid).bind(2, e.failed ? e.address : e.siteName).bind(3, e.extension);
                s.execute();
            }
            // When asked, the same transaction sets LogUpdateTime to the engine clock's time.
            if (m_refreshHeartbeat) database.exec("UPDATE Variables SET LogUpdateTime = ?1", {Value(m_clock.now())});
            transaction.commit();
        });
    } catch (const db::DbError& e) {
        diagnose(m_run, "StoreDNSEntry: " + errorText(e));
    }
}

bool ReverseDnsPass::lookUpAll() {
    // The host's status is saved and put back only when the pass runs to its end; the early
    // returns leave the pass's own status in place.
    const std::string savedText = m_run.StatusText;
    const std::int32_t savedIndex = m_run.StatusIndex;
    const std::int32_t savedTotal = m_run.StatusTotal;

    setStatus(m_run,
              std::string(texts::kProgressLookingUp) +
                  " (Selecting IPs that need to be resolved.  This could take several minutes.)",
              100, 0);
    // The status is followed by three rounds of host events before the select, which may take
    // minutes.
    for (int i = 0; i < 3; ++i) processHostEvents(m_run);
    if (cancelled()) return false;

    // Without a proxy, a name service that resolves neither test host ends the pass with false
    // after a status and a pause. With a proxy set, the check is skipped.
    if (m_run.Proxy.empty() && !nameServiceAnswers()) {
        setStatus(m_run, texts::kProgressNoDns, 100, 0);
        for (int i = 0; i < 3; ++i) processHostEvents(m_run);
        sestral::PauseSeconds(kNoServicePauseSeconds, m_clock, [this] { processHostEvents(m_run); });
        return false;
    }

    if (!dbOpen(m_run)) throw std::runtime_error("the log database could not be opened");
    const std::vector<Address> rows = addressesToResolve();
    // With nothing to look up, no resolver is made, the saved status comes back and no site names
    // are recomputed.
    if (!rows.empty()) {
        m_total = static_cast<std::int64_t>(rows.size());
        m_resolver = std::make_unique<AsyncResolver>(engineSetting(m_run, kDnsServersValue, ""));
        setStatus(m_run, std::string(texts::kProgressLookingUp) + " (Starting...)", 100, 0);
        if (cancelled()) return false;

        for (const Address& row : rows) {
            while (m_pending >= kDnsLookupsInFlight) waitRound();
            storeAnswered();
            int slot = m_lastSlot;
            // The search goes round from the slot after the last one used: with 33 slots and
            // m_lastSlot 32, it starts at 0.
            do {
                slot = (slot + 1) % kSlotCount;
            } while (!m_slots[static_cast<std::size_t>(slot)].address.empty());
            m_lastSlot = slot;
            DnsSlot& s = m_slots[static_cast<std::size_t>(slot)];
            s.answer.clear();
            s.address = row.ip;
            s.ipid = row.ipid;
            s.startedMs = m_clock.monotonicMs();
            // m_pending goes up before the start, because SetDNSCtrl may deliver the answer at
            // once and lower it again.
            ++m_pending;
            SetDNSCtrl(slot);

            showProgress();
            // Cancel writes what has been answered so far. Rows still pending keep their attempt
            // count and are selected again by a later pass.
            if (cancelled()) {
                storeAnswered();
                writeEdits();
                return false;
            }
            // Whatever has arrived by now is taken in without waiting.
            m_resolver->pump(0);
        }

        // After the last start, answers are awaited for at most kDnsFinalWaitMs on the engine's
        // clock; meanwhile waitRound still gives up single look-ups that pass their own limit.
        const std::int64_t deadline = m_clock.monotonicMs() + kDnsFinalWaitMs;
        while (anyPending() && m_clock.monotonicMs() < deadline) {
            waitRound();
            storeAnswered();
            showProgress();
            if (cancelled()) {
                writeEdits();
                return false;
            }
        }
        storeAnswered();
        // Slots still waiting at the deadline are stored as timed out, so each counts as one
        // failed attempt.
        for (int i = 0; i < kSlotCount; ++i)
            if (!m_slots[static_cast<std::size_t>(i)].address.empty()) StoreDNSEntry(i, true);
        writeEdits();
        // Destroying the resolver ends any look-ups c-ares still holds for slots already given up.
        m_resolver.reset();
        // The pass's whole count, stored, is its last status: the host gets to read it.
        showProgress();
        showLastStatus(m_run);
    }

    m_run.StatusText = savedText;
    m_run.StatusIndex = savedIndex;
    m_run.StatusTotal = savedTotal;
    // UpdateSiteName runs only when at least one address was stored.
    if (m_answered > 0) UpdateSiteName(m_run, true);
    return true;
}

}  // namespace

// Any std::exception from the pass, including a failed open or a failed resolver start, is logged
// and reported as false.
bool ReverseDNSLookup(LogDbRun& run, bool refreshHeartbeat) {
    try {
        ReverseDnsPass pass(run, refreshHeartbeat);
        return pass.lookUpAll();
    } catch (const std::exception& e) {
        diagnose(run, "ReverseDNSLookip: " + errorText(e));  // the pass's historic name, as logs know it
        return false;
    }
}

// Resolves a host name to an address through the engine's NameResolver. Any status other than
// kLookupOk gives an empty string; exceptions from the resolver reach the caller.
std::string ResolveAddress(const RunRecord& run, const std::string& hostName) {
    const LookupResult result = run.services().resolver().hostAddress(hostName);
    return result.status == kLookupOk ? result.text : std::string();
}

// Returns the stored site name of an address when iIP has one; otherwise it asks the resolver and
// stores the answer. Text that is no address is stored as its own name. A failed look-up, an empty
// answer, Cancel, a database that will not open or any std::exception gives an empty string, and
// nothing is stored.
std::string GetHostName(LogDbRun& run, const std::string& address) {
    if (address.empty()) return {};
    try {
        if (!dbOpen(run)) return {};
        if (cancelRequested(run)) return {};
        db::Database& database = runDatabase(run);
        auto retrier = makeRetrier(run, db::RetryForm::Plain);

        std::string stored;
        retrier.run([&] {
            const Value v = database.queryValue("SELECT Site_Name FROM iIP WHERE IP = ?1", {Value(address)});
            stored = v.isText() ? v.text() : std::string();
        });
        if (!stored.empty()) return stored;

        const LookupResult result = run.services().resolver().hostName(address);
        std::string name;
        if (result.status == kLookupOk) {
            name = sestral::toValidUtf8(result.text);
            if (name.empty()) return {};
        } else if (result.status == kLookupNotAnAddress) {
            name = address;
        } else {
            return {};
        }
        // With no dot the whole name is the extension: "host.example.org" gives "org", "localhost"
        // gives "localhost".
        const std::string extension = textAfterLastDot(name).value_or(name);
        // The upsert adds a new row, or overwrites the site name and extension of an existing IP
        // and leaves its other columns alone.
        retrier.run([&] {
            database.exec(
                "INSERT INTO iIP (IP, Site_Name, Extension) VALUES (?1, ?2, ?3) "
                "ON CONFLICT (IP) DO UPDATE SET Site_Name = excluded.Site_Name, Extension = excluded.Extension",
                {Value(address), Value(name), Value(extension)});
        });
        return name;
    } catch (const std::exception& e) {
        diagnose(run, "GetHostName: " + errorText(e));
        return {};
    }
}

// Gives an entry's site name and address. If the resolver cannot be had, that is logged. The entry
// itself is used as the address in that case, and also when the name does not resolve.
DomainNames lookUpDomainEntry(LogDbRun& run, const std::string& entry) {
    if (entry.empty()) return {};
    DomainNames names;
    names.siteName = GetHostName(run, entry);
    try {
        names.address = ResolveAddress(run, entry);
    } catch (const NameResolverUnavailable& e) {
        diagnose(run, "ResolveAddress: " + std::string(e.what()));
    }
    if (names.address.empty()) names.address = entry;
    return names;
}

}  // namespace orvasta
