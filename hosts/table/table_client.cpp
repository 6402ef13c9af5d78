/*
 * Talks to an online table over HTTP with libcurl and nlohmann::json: draws a challenge, submits a
 * recording, follows the run to its verdict, and reads ghosts and the day's best. The constructor
 * settles base_ and loopback_, from which ask makes its requests. ask turns a failed transfer into
 * Unreachable but hands back whatever HTTP status arrived; its callers choose between a result,
 * Refused and Unreachable. The token from challenge goes to submit, and the run id submit returns
 * goes to follow, which asks until there is a verdict and then looks up the places. Setting the
 * shared cancel flag ends waits and transfers early.
 */
#include "hosts/table/table_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "hosts/session/script.h"
#include "version.h"

namespace hosts::table {

using nlohmann::json;

namespace {

// Both header limits count over a whole transfer, interim answers included, since onHeader does
// not reset its counters at a new status line.
constexpr std::size_t kMostHeaderBytes = 16 * 1024;
constexpr int kMostHeaderLines = 64;
// The only difficulties taken from an answer, so a name from outside never reaches a query or a
// sentence unchecked. The order here is also the order in which words lists them.
const char* const kDifficulties[] = {"easy", "hard", "impossible"};

// curl's global set-up has to come before its other calls and may not be raced by two threads.
// checkUrl calls this, and as the constructor goes through checkUrl, it is done before ask can
// run.
void curlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lower-case digits only: "AB..." is refused. Tokens and run ids that pass can be put into a path
// or query without escaping.
bool isHex32(const std::string& s) {
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// YYYY-MM-DD in digits (the table says which day it is; this is its shape).
bool isDay(const std::string& s) {
    // The length is tested first, so the fixed indexes below stay inside the string. 2024-99-99
    // passes, as no calendar is consulted.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Seconds of the day of HH:MM:SS, or -1.
int clockSeconds(const std::string& s) {
    if (s.size() != 8 || s[2] != ':' || s[5] != ':') return -1;
    for (int i : {0, 1, 3, 4, 6, 7})
        if (s[i] < '0' || s[i] > '9') return -1;
    int h = (s[0] - '0') * 10 + s[1] - '0', m = (s[3] - '0') * 10 + s[4] - '0', sec = (s[6] - '0') * 10 + s[7] - '0';
    // A leap second, 23:59:60, is refused too, so results run from 0 to 86399 (23:59:59 is 82800 +
    // 3540 + 59) and -1 cannot be mistaken for a time.
    if (h > 23 || m > 59 || sec > 59) return -1;
    return h * 3600 + m * 60 + sec;
}

// The code points of UTF-8 text; false for text that is not UTF-8.
bool decodeUtf8(std::string_view text, std::vector<char32_t>& out) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // n is how many continuation bytes follow the lead byte. A stray continuation byte or 0xF8
        // and above gives -1.
        int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // The whole sequence needs n + 1 bytes, so text cut off in the middle of a character is
        // refused before anything past its end is read.
        if (n < 0 || text.size() - i <= static_cast<std::size_t>(n)) return false;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for n of 1, 2 or 3. E2 80 A6
        // starts as 2, becomes 0x80 after the second byte and 0x2026 after the third.
        char32_t cp = n == 0 ? c : c & (0x3F >> n);
        for (int k = 1; k <= n; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // Refuses a character spelt with more bytes than it needs (C0 80 decodes to 0, below
        // 0x80), values past Unicode's end, and the surrogates, which UTF-8 may not carry.
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
        i += static_cast<std::size_t>(n) + 1;
    }
    return true;
}

// True for characters that do not show as themselves or that change how their neighbours show.
// nameRefusal rejects a name holding one, while clip puts a space in its place.
bool controlOrFormat(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    // Unicode's format characters (Cf): the direction overrides and
    // isolates, the zero-width ones, the byte order mark, tags.
    static constexpr std::pair<char32_t, char32_t> kFormat[] = {
        {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},
        {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    for (auto [from, to] : kFormat)
        if (c >= from && c <= to) return true;
    return false;
}

// Outside text shown in words: control characters as spaces, no longer
// than kMostReason characters.
std::string clip(const std::string& text) {
    std::vector<char32_t> cps;
    std::string out;
    // Text that does not decode goes to session::quotedText instead. Past this line the lead bytes
    // are known to be good, so the loop can take each character's length from its first byte
    // alone.
    if (!decodeUtf8(text, cps)) return session::quotedText(text);
    std::size_t shown = 0;
    // i walks the bytes and k the code points in step. The limit counts characters, so the cut
    // never falls inside one, and the output may hold more than kMostReason bytes.
    for (std::size_t i = 0, k = 0; i < text.size() && shown < kMostReason; ++k, ++shown) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        if (controlOrFormat(cps[k]))
            out += ' ';
        else
            out.append(text, i, n);
        i += n;
    }
    if (shown < cps.size()) out += "\xE2\x80\xA6";  // …
    return out;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 0x7F can be.
std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What one request gathers and its limits. It lives on ask's stack and the curl callbacks reach it
// through their user pointer, so it has to outlast curl_easy_perform.
struct Transfer {
    std::string body, contentType;
    std::size_t headerBytes = 0;
    int headerLines = 0;
    bool tooLong = false;
    std::size_t most = kMostAnswer;  // bytes of body at most
    const std::atomic<bool>* cancel = nullptr;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    // The check comes before the append, so body never grows past most. Returning less than n
    // makes curl break off with a general write error; tooLong is how ask learns the real cause.
    if (t->body.size() + n > t->most) {
        t->tooLong = true;
        return 0;
    }
    t->body.append(data, n);
    return n;
}

// curl calls this once for each header line, the status line and the closing blank line included,
// so those count towards the limits as well.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    t->headerBytes += n;
    if (t->headerBytes > kMostHeaderBytes || ++t->headerLines > kMostHeaderLines) {
        t->tooLong = true;
        return 0;
    }
    std::string line(data, n);
    // A new answer's headers (after a 100 Continue) start again.
    if (line.rfind("HTTP/", 0) == 0) t->contentType.clear();
    // Header names are matched without regard to case. 13 is the length of "content-type:", and
    // the name must be followed by at least one more character.
    if (line.size() > 13 && strncasecmp(line.c_str(), "content-type:", 13) == 0) {
        std::string v = line.substr(13);
        v.erase(0, v.find_first_not_of(" \t"));
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.pop_back();
        t->contentType = v;
    }
    return n;
}

// A result other than zero makes curl abort the transfer. This is how a set cancel flag stops a
// request already under way; the byte counts are not needed.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->cancel && t->cancel->load() ? 1 : 0;
}

// One deleter for the four kinds of handle curl hands out, as each has its own release function.
// The char* overload is for strings curl allocated, which must not go to delete or free.
struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    void operator()(char* s) const { curl_free(s); }
};

// A part of a parsed URL, empty when it has none.
std::string partOf(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    // curl reports a missing part as an error, so failure and absence both come back as an empty
    // string.
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return {};
    // Owns curl's string from here on; the return below copies it into a std::string before it is
    // freed.
    std::unique_ptr<char, CurlFree> held(value);
    return value;
}

bool loopbackHost(std::string host) {
    if (lowered(host) == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    // A URL writes an IPv6 address in brackets, which inet_pton does not accept: [::1] becomes
    // ::1.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

// The URL as curl reads it, its scheme, whether it is on loopback.
std::optional<std::string> checkUrl(std::string_view text, std::string& normal, bool& loopback) {
    const std::string shown = session::quotedText(text);
    // Also refuses a zero byte, so the c_str() given to curl below stands for the whole text, and
    // characters beyond ASCII, so such a host name has to be given in its ASCII form.
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7F) return shown + " is not a web address (a space or other character in it)";
    curlOnce();
    std::unique_ptr<CURLU, CurlFree> url(curl_url());
    if (!url) return std::string("no memory to read the address");
    // With no flags curl guesses no scheme, so "table.example" alone fails here.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK)
        return shown + " is not a web address (http://127.0.0.1:8080 or https://table.example)";
    std::string scheme = lowered(partOf(url.get(), CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https")
        return shown + ": only http (on this computer) and https tables are taken, not " + scheme;
    if (!partOf(url.get(), CURLUPART_USER).empty() || !partOf(url.get(), CURLUPART_PASSWORD).empty())
        return shown + ": a table's address carries no user or password";
    if (!partOf(url.get(), CURLUPART_QUERY).empty() || !partOf(url.get(), CURLUPART_FRAGMENT).empty())
        return shown + ": a table's address has no ? or # part";
    std::string host = partOf(url.get(), CURLUPART_HOST);
    if (host.empty()) return shown + " names no server";
    // Set before the scheme test, because ask also needs it for https tables on this computer.
    loopback = loopbackHost(host);
    if (scheme == "http" && !loopback)
        return shown +
               ": plain http goes to this computer only (127.0.0.1, ::1, localhost); "
               "a table elsewhere is reached by https";
    normal = partOf(url.get(), CURLUPART_URL);
    while (!normal.empty() && normal.back() == '/') normal.pop_back();
    return std::nullopt;
}

}  // namespace

// The constructor's own check without its exception, for telling beforehand whether an address
// would be taken: nullopt if so, otherwise the reason in words.
std::optional<std::string> urlRefusal(std::string_view url) {
    std::string normal;
    bool loopback = false;
    return checkUrl(url, normal, loopback);
}

// nullopt when the name can be submitted. Spaces at either end count neither towards the length
// nor as content, matching the trimming in submit.
std::optional<std::string> nameRefusal(std::string_view name) {
    std::vector<char32_t> cps;
    if (!decodeUtf8(name, cps)) return std::string("the name is not UTF-8 text");
    while (!cps.empty() && cps.back() == U' ') cps.pop_back();
    std::size_t first = 0;
    while (first < cps.size() && cps[first] == U' ') ++first;
    if (first == cps.size()) return std::string("the name is empty");
    // Counted in code points, not bytes: a name in a script of three-byte characters may be as
    // long as one in ASCII.
    if (cps.size() - first > kMostNameCharacters)
        return "the name is longer than " + std::to_string(kMostNameCharacters) + " characters";
    for (char32_t c : cps)
        if (controlOrFormat(c)) return std::string("the name has a control or format character");
    return std::nullopt;
}

// Throws Refused for an address that does not pass, so an existing client has a checked base_.
// Status 0 marks a refusal made here, without asking the table. The cancel flag is only pointed to
// and must outlive the client.
TableClient::TableClient(std::string url, const std::atomic<bool>* cancel) : cancel_(cancel) {
    if (auto why = checkUrl(url, base_, loopback_)) throw Refused{0, *why};
}

// Makes one request and waits for it. A null postBody means GET; an empty string is still a POST.
// A most of zero would lift curl's time limit altogether, so callers must pass a positive time.
TableClient::Answer TableClient::ask(const std::string& path, const std::string* postBody, const char* contentType,
                                     std::chrono::milliseconds most, std::size_t mostBytes) {
    if (cancel_ && cancel_->load()) throw Unreachable{"the request was called off"};
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) throw Unreachable{"no memory for a request"};
    Transfer t;
    t.cancel = cancel_;
    t.most = mostBytes;
    CURL* c = curl.get();
    std::string address = base_ + path;
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    // The address was checked: no other protocol, and no redirect elsewhere.
    // A libcurl before 7.85 knows neither option; it is not asked at all
    // rather than asked without them.
    if (curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
        throw Unreachable{"this computer's libcurl is older than 7.85: it cannot be kept to http and https"};
    // A 3xx answer therefore comes back with its own status, and the callers treat it like any
    // other status they did not expect.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // A table on this computer is asked directly, never through a proxy the
    // environment names.
    if (loopback_) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(most.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(most.count()));
    // Lets curl give up early when the answer declares a length over the limit. An answer that
    // declares none is caught by the count in onBody.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(mostBytes));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "plumpedal/" PLUMPEDAL_VERSION);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // curl calls onProgress only when its progress meter is not switched off, which it is by
    // default; without this line cancelling would not interrupt a transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    std::unique_ptr<curl_slist, CurlFree> headers;
    if (postBody) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // curl does not copy the body, so postBody must stay unchanged until the transfer ends.
        // The size is given explicitly because a body may hold zero bytes, at which curl would
        // otherwise stop.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
        // An empty Expect header stops curl from announcing a larger body and then waiting for a
        // 100 Continue before sending it.
        curl_slist* list = curl_slist_append(nullptr, "Expect:");
        if (contentType) list = curl_slist_append(list, (std::string("Content-Type: ") + contentType).c_str());
        // curl keeps only a pointer to the list, so its owner is declared outside this block and
        // lives past curl_easy_perform.
        headers.reset(list);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    }
    CURLcode code = curl_easy_perform(c);
    // The limit for the message, with tenths only when it is not whole seconds: 2500 ms reads "2.5
    // s" and 3000 ms "3 s".
    const std::string seconds = std::to_string(most.count() / 1000) +
                                (most.count() % 1000 ? "." + std::to_string(most.count() % 1000 / 100) : "") + " s";
    if (code != CURLE_OK) {
        // Asked first, since an aborted transfer arrives as just another curl error. The length is
        // next for the same reason: curl's code for it says only that a callback stopped the
        // transfer.
        if (cancel_ && cancel_->load()) throw Unreachable{"the request was called off"};
        if (t.tooLong || code == CURLE_FILESIZE_EXCEEDED)
            throw Unreachable{"its answer was longer than any it should give"};
        switch (code) {
            case CURLE_OPERATION_TIMEDOUT: throw Unreachable{"it did not answer within " + seconds};
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
            case CURLE_COULDNT_CONNECT:
                throw Unreachable{std::string("there is no connection to it (") + curl_easy_strerror(code) + ")"};
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_SSL_CERTPROBLEM:
                throw Unreachable{std::string("its certificate did not pass the check (") + curl_easy_strerror(code) +
                                  ")"};
            default: throw Unreachable{std::string("the connection broke off (") + curl_easy_strerror(code) + ")"};
        }
    }
    Answer a;
    // curl writes a long through this pointer, so status has to be of that type.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
    a.body = std::move(t.body);
    // Compared as a prefix, so "application/json; charset=utf-8" counts as JSON.
    a.json = lowered(t.contentType).rfind("application/json", 0) == 0;
    return a;
}

std::string TableClient::reasonOf(const Answer& answer) const {
    if (answer.json) {
        // With exceptions off, text that does not parse gives a discarded value, which is not an
        // object, and the plain HTTP status is reported instead.
        json data = json::parse(answer.body, nullptr, false);
        if (data.is_object() && data.contains("error") && data["error"].is_string() &&
            !data["error"].get<std::string>().empty())
            return clip(data["error"].get<std::string>());
    }
    return "it answered HTTP " + std::to_string(answer.status);
}

namespace {

// Null unless the body was declared as JSON, parses and is an object, so callers need only test
// is_object before looking for a field.
json objectOf(const std::string& body, bool isJson) {
    if (!isJson) return nullptr;
    json data = json::parse(body, nullptr, false);
    return data.is_object() ? data : json(nullptr);
}

}  // namespace

Challenge TableClient::challenge(std::chrono::milliseconds most, bool daily) {
    std::string empty;
    // The empty body is passed by address to make this a POST; a null pointer would have asked
    // with GET.
    Answer a = ask(daily ? "/api/challenge?daily=1" : "/api/challenge", &empty, nullptr, most);
    // The statuses of a web server that does not know this path or method, told apart so the
    // message speaks of the address rather than of a table in trouble.
    if (a.status == 404 || a.status == 405 || a.status == 501)
        throw Unreachable{"there is no online table at this address (" + reasonOf(a) + ")"};
    if (a.status != 200) throw Unreachable{reasonOf(a)};
    json data = objectOf(a.body, a.json);
    Challenge ch;
    if (data.is_object() && data.contains("token") && data["token"].is_string() && data.contains("clock") &&
        data["clock"].is_string()) {
        ch.token = data["token"].get<std::string>();
        ch.clock = data["clock"].get<std::string>();
    }
    int seconds = clockSeconds(ch.clock);
    // Catches missing fields as well: an unset token is not 32 digits long, and an unset clock
    // gives -1.
    if (!isHex32(ch.token) || seconds < 0) throw Unreachable{"it answered something that is not a challenge"};
    ch.clockSeconds = static_cast<std::uint32_t>(seconds);
    if (daily) {
        // A table of before takes no daily=1 and draws an ordinary clock.
        if (!data.contains("daily") || !data["daily"].is_string() || !isDay(data["daily"].get<std::string>()))
            throw Unreachable{"this online table has no challenge of the day"};
        ch.day = data["daily"].get<std::string>();
    }
    return ch;
}

std::string TableClient::ghost(const std::string& run, std::chrono::milliseconds most) {
    // The id becomes part of the path, so its form is checked before anything is sent.
    if (!isHex32(run)) throw Refused{0, "the run's id is not one the table gives (32 hex digits)"};
    Answer a = ask("/api/runs/" + run + "/ghost", nullptr, nullptr, most, kMostGhost);
    // Refused, not Unreachable: the table has answered about this very run, whereas the other
    // failures say nothing about it.
    if (a.status == 404) throw Refused{404, "the online table keeps no ghost of that run"};
    if (a.status != 200) throw Unreachable{reasonOf(a)};
    if (a.body.empty()) throw Unreachable{"it answered an empty ghost"};
    return a.body;
}

DailyBoard TableClient::daily(std::chrono::milliseconds most) {
    Answer a = ask("/api/daily", nullptr, nullptr, most);
    if (a.status == 404) throw Unreachable{"this online table has no challenge of the day"};
    if (a.status != 200) throw Unreachable{reasonOf(a)};
    json data = objectOf(a.body, a.json);
    DailyBoard board;
    if (!data.is_object() || !data.contains("date") || !data["date"].is_string() ||
        !isDay(data["date"].get<std::string>()) || !data.contains("best") || !data["best"].is_array())
        throw Unreachable{"it answered something that is not the day's challenge"};
    board.day = data["date"].get<std::string>();
    // The count is optional and only clamped, so an odd value does not cost the caller the whole
    // board.
    if (data.contains("players") && data["players"].is_number_integer())
        board.players = std::clamp<long long>(data["players"].get<long long>(), 0, 1000000000);
    for (const json& row : data["best"]) {
        // Counts the rows accepted, not those read: a malformed row is skipped and a later one can
        // take its place. The table's order is kept.
        if (board.best.size() == 3) break;
        if (!row.is_object() || !row.contains("run") || !row["run"].is_string() ||
            !isHex32(row["run"].get<std::string>()) || !row.contains("result") || !row["result"].is_number_integer())
            continue;
        DailyBoard::Best b;
        b.run = row["run"].get<std::string>();
        b.result = static_cast<int>(std::clamp<long long>(row["result"].get<long long>(), -1000000, 1000000));
        // A difficulty missing or not in kDifficulties leaves the field as it was; the row itself
        // is still shown.
        std::string d = row.contains("difficulty") && row["difficulty"].is_string() ? row["difficulty"] : "";
        if (std::find(std::begin(kDifficulties), std::end(kDifficulties), d) != std::end(kDifficulties))
            b.difficulty = d;
        // "player" is preferred and "name" is used only when the first is missing or empty.
        for (const char* key : {"player", "name"})
            if (b.name.empty() && row.contains(key) && row[key].is_string()) b.name = clip(row[key].get<std::string>());
        if (b.name.empty()) b.name = "(no name)";
        board.best.push_back(b);
    }
    return board;
}

// Returns the run's id. What can be judged here is refused with status 0 before anything is sent;
// an empty name is left out of the query altogether.
std::string TableClient::submit(const std::string& recording, const std::string& token, const std::string& name) {
    if (recording.empty()) throw Refused{0, "there is no recording to submit"};
    if (recording.size() > kMostRecording)
        throw Refused{0, "the recording is longer than the online table takes (256 KB)"};
    if (!isHex32(token)) throw Refused{0, "the token is not one a challenge gives (32 hex digits)"};
    std::string query = "/api/runs?token=" + token;
    if (!name.empty()) {
        if (auto why = nameRefusal(name)) throw Refused{0, *why};
        std::string trimmed = name;
        // nameRefusal has made sure that something other than spaces remains, so both searches
        // find a character. Working on bytes is fine, as a space never occurs inside a longer
        // UTF-8 character.
        trimmed.erase(0, trimmed.find_first_not_of(' '));
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
        if (!curl) throw Unreachable{"no memory for a request"};
        // Escaped so that characters such as & or # cannot end the parameter: "A b" is sent as
        // A%20b.
        std::unique_ptr<char, CurlFree> escaped(
            curl_easy_escape(curl.get(), trimmed.data(), static_cast<int>(trimmed.size())));
        if (!escaped) throw Unreachable{"no memory for a request"};
        query += "&name=" + std::string(escaped.get());
    }
    Answer a = ask(query, &recording, "text/plain", kSendTime);
    json data = objectOf(a.body, a.json);
    if (a.status == 202) {
        // The id is checked because follow puts it into a path.
        if (data.is_object() && data.contains("id") && data["id"].is_string() && isHex32(data["id"].get<std::string>()))
            return data["id"].get<std::string>();
        throw Unreachable{"it answered something that is not a run"};
    }
    // What it refuses for the run itself is a refusal; a table that is
    // busy, overloaded or failing is only out of reach for now.
    if (a.status >= 400 && a.status < 500 && a.status != 408 && a.status != 429)
        throw Refused{static_cast<int>(a.status), reasonOf(a)};
    // Reached by server errors, 408, 429, redirects and successes other than 202. So 422 throws
    // Refused and 503 Unreachable.
    throw Unreachable{reasonOf(a)};
}

// Sleeps in slices of at most 50 ms so that cancelling is noticed soon: 120 ms is slept as about
// 50, 50 and 20. False means the wait was called off, even if that happened in the last slice.
bool TableClient::pause(std::chrono::milliseconds ms) const {
    auto end = std::chrono::steady_clock::now() + ms;
    while (std::chrono::steady_clock::now() < end) {
        if (cancel_ && cancel_->load()) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(50), end - std::chrono::steady_clock::now()));
    }
    return !(cancel_ && cancel_->load());
}

// Blocks until there is a verdict, the wait is called off or kFollowTotal has passed; these come
// back in the Verdict, not as exceptions. id goes into the path as it is, so it must be one that
// submit returned. progress may be empty and is called on this thread.
Verdict TableClient::follow(const std::string& id, const std::function<void(const std::string&)>& progress) {
    Verdict v;
    v.id = id;
    auto say = [&](const std::string& words) {
        if (progress) progress(words);
    };
    const auto started = std::chrono::steady_clock::now();
    auto delay = kFollowFirst;
    std::string trouble;
    say("Submitted: waiting for a verifier to replay it (queued).");
    // Time is looked at only between rounds, so the last round can run over by one wait and one
    // request.
    while (std::chrono::steady_clock::now() - started < kFollowTotal) {
        if (!pause(delay)) {
            v.reason = "the wait for the verdict was called off";
            return v;
        }
        // Each wait is half as long again as the one before, up to kFollowMost: 2000 ms would be
        // followed by 3000 and then 4500.
        delay = std::min(kFollowMost, delay * 3 / 2);
        Answer a;
        try {
            a = ask("/api/runs/" + id, nullptr, nullptr, kAskTime);
        } catch (const Unreachable& e) {
            // ask throws the same type when it is cancelled, so the flag decides whether to give
            // up or to try again.
            if (cancel_ && cancel_->load()) {
                v.reason = "the wait for the verdict was called off";
                return v;
            }
            // Kept for the closing message, should time run out.
            trouble = e.why;
            say("Submitted; the online table does not answer just now (" + trouble + "): asking again.");
            continue;
        }
        if (a.status == 404) {
            v.reason = "the online table has no such run any more";
            return v;
        }
        if (a.status != 200) {
            trouble = reasonOf(a);
            say("Submitted; the online table does not answer just now (" + trouble + "): asking again.");
            continue;
        }
        json data = objectOf(a.body, a.json);
        std::string status;
        // The answer must name the run that was asked about. Otherwise status stays empty and
        // falls through to the last case; a status that is set also proves that data is an object.
        if (data.is_object() && data.value("id", json()) == json(id) && data.contains("status") &&
            data["status"].is_string())
            status = data["status"].get<std::string>();
        if (status == "queued") {
            say("Submitted: waiting for a verifier to replay it (queued).");
            continue;
        }
        if (status == "rejected") {
            v.kind = Verdict::Kind::Rejected;
            v.reason =
                data.contains("reason") && data["reason"].is_string() && !data["reason"].get<std::string>().empty()
                    ? clip(data["reason"].get<std::string>())
                    : "no reason given";
            return v;
        }
        if (status == "verified") {
            v.kind = Verdict::Kind::Verified;
            // Optional, and checked for its form because placesOf puts it into a query.
            if (data.contains("daily") && data["daily"].is_string() && isDay(data["daily"].get<std::string>()))
                v.day = data["daily"].get<std::string>();
            // One arm is a temporary, so the expression yields a copy, and binding it to the
            // reference keeps that copy alive to the end of the block.
            const json& result = data.contains("result") ? data["result"] : json();
            if (result.is_object() && result.contains("games") && result["games"].is_array()) {
                int taken = 0;
                for (const json& g : result["games"]) {
                    // Counts the rows read, skipped ones included, so a long list costs no more
                    // than ten looks.
                    if (++taken > 10) break;
                    if (!g.is_object() || !g.contains("difficulty") || !g["difficulty"].is_string() ||
                        !g.contains("result") || !g["result"].is_number_integer())
                        continue;
                    std::string d = g["difficulty"].get<std::string>();
                    if (std::find(std::begin(kDifficulties), std::end(kDifficulties), d) == std::end(kDifficulties))
                        continue;
                    long long r = g["result"].get<long long>();
                    // Left out rather than clamped as in daily, so words never reports a result
                    // the table did not give.
                    if (r < -1000000 || r > 1000000) continue;
                    v.games.push_back({d, static_cast<int>(r), 0});
                }
            }
            // The places start at zero and are filled in by further requests, so the verdict
            // returns a little after it was learnt.
            placesOf(v);
            return v;
        }
        v.reason = "the online table answered something that is not a run's status";
        return v;
    }
    // The division takes kFollowTotal to be in milliseconds: 600000 gives 10 minutes.
    v.reason = "not verified yet after " + std::to_string(kFollowTotal.count() / 60000) + " minutes (" +
               (trouble.empty() ? "still queued" : trouble) +
               "): it shows on the online table once a verifier has replayed it";
    return v;
}

// The run's place counted from 1, or 0 when it is not among the first kRanked or the answer could
// not be had or used. query is added at the end, so it must be empty or begin with &.
int TableClient::placeOn(const std::string& query, const std::string& difficulty, const std::string& id) {
    try {
        Answer a = ask("/api/table?difficulty=" + difficulty + "&limit=" + std::to_string(kRanked) + query, nullptr,
                       nullptr, kAskTime);
        json data = objectOf(a.body, a.json);
        // The answer has to repeat the difficulty asked for, so that a list for another one is not
        // taken for a place in this.
        if (a.status == 200 && data.is_object() && data.value("difficulty", json()) == json(difficulty) &&
            data.contains("runs") && data["runs"].is_array()) {
            int at = 0;
            for (const json& row : data["runs"]) {
                // at goes up for malformed rows too, since a row that cannot be read still holds
                // its place.
                if (++at > kRanked) break;
                if (row.is_object() && row.value("run", json()) == json(id)) return at;
            }
        }
    } catch (const Unreachable&) {
        // The verdict stands; only the place is not known.
    }
    return 0;
}

// The table ranks a run once per difficulty, so each difficulty played is asked about once, plus
// once more if the run has a day, and all its games get the same places.
void TableClient::placesOf(Verdict& v) {
    for (const char* d : kDifficulties) {
        if (std::none_of(v.games.begin(), v.games.end(), [&](const GamePlace& g) { return g.difficulty == d; }))
            continue;
        const int place = placeOn("", d, v.id);
        // 0 stands for no place that day as well as for a run that belongs to no day.
        const int dayPlace = isDay(v.day) ? placeOn("&daily=" + v.day, d, v.id) : 0;
        for (GamePlace& g : v.games)
            if (g.difficulty == d) {
                g.place = place;
                g.dayPlace = dayPlace;
            }
    }
}

// The verdict as one sentence. A reason gets its full stop here, so it should not bring its own.
std::string TableClient::words(const Verdict& v) {
    if (v.kind == Verdict::Kind::Rejected) return "Rejected by the online table: " + v.reason + ".";
    if (v.kind == Verdict::Kind::Unknown) return "No verdict from the online table: " + v.reason + ".";
    if (v.games.empty()) return "Verified, but no game in it reached the hi-score screen.";
    std::string out;
    // Gathers the games by difficulty. Two easy games with 12 and 9, placed fourth and first that
    // day, read "Verified: place 4 online, 1 today (easy 12, 9)."
    for (const char* d : kDifficulties) {
        std::string results;
        int place = 0, dayPlace = 0;
        for (const GamePlace& g : v.games)
            if (g.difficulty == d) {
                results += (results.empty() ? "" : ", ") + std::to_string(g.result);
                // The last game's places stand for the group, as placesOf gave them all the same.
                place = g.place;
                dayPlace = g.dayPlace;
            }
        if (results.empty()) continue;
        out += (out.empty() ? "" : "; ") +
               (place ? "place " + std::to_string(place) + " online"
                      : "not among the best " + std::to_string(kRanked) + " online") +
               (dayPlace ? ", " + std::to_string(dayPlace) + " today" : std::string()) + " (" + d + " " + results + ")";
    }
    return "Verified: " + out + ".";
}

}  // namespace hosts::table
