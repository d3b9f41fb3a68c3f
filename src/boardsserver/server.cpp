#include "boardsserver/server.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <arpa/inet.h>
#include <sched.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "boardsserver/boardstore.h"
#include "boardsserver/connguard.h"
#include "boardsserver/ids.h"
#include "boardsserver/options.h"
#include "boardsserver/pages.h"
#include "boardsserver/picturecache.h"
#include "boardsserver/ratelimit.h"
#include "boardsserver/refusallog.h"
#include "boardsserver/uploadquota.h"
#include "boardsserver/streamupload.h"

namespace boardsserver {

namespace {

constexpr const char* marker = "<VIMRANO>";
// The longest body of an upload's piece: 16384 hexadecimal characters, the fields' names and
// the longest id (91) with room to spare.
constexpr std::size_t longestbody = 16384 + 512;
// Bytes of a piece: the board program sends at most 16384 hexadecimal characters.
constexpr std::size_t longestpiece = 8192;
constexpr std::size_t longesttoken = 91;
// What the HTTP library may take for one connection (its buffers): the most of a body it holds
// before the server has read it. The library clears all of it after every request on a kept
// connection, so it costs each request its size: a piece's body (some 17 KB) comes through it in
// turns, and a request's headers need a few KB at most.
constexpr std::size_t connectionmemory = 16 * 1024;

// The processors this process may run on (a CPU affinity or a service's CPU set leaves it
// fewer than the machine has): a connection thread more than there are to run them only
// waits its turn, with its connections.
unsigned usablecores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

long long nowms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void logline(const std::string& text) {
    // One write per line: lines of several threads never mix.
    const std::string line = "vimrano-boards: " + text + "\n";
    [[maybe_unused]] const ssize_t n = ::write(2, line.data(), line.size());
}

// Runs jobs on threads of their own, so that the connections' threads never wait for a disk or
// a decoder. A request that finds `most` jobs waiting is refused (room() is asked first).
class workers {
public:
    workers(int count, std::size_t most) : most_(most) {
        for (int i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
    }
    ~workers() { stop(); }

    // Whether a job would be taken now.
    bool room() {
        std::lock_guard<std::mutex> hold(m_);
        return !stopping_ && jobs_.size() < most_;
    }

    // False only once the workers are ending.
    bool add(std::function<void()> job) {
        std::lock_guard<std::mutex> hold(m_);
        if (stopping_) return false;
        jobs_.push_back(std::move(job));
        more_.notify_one();
        return true;
    }

    // Every job taken is done, then the threads end.
    void stop() {
        {
            std::lock_guard<std::mutex> hold(m_);
            stopping_ = true;
        }
        more_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> hold(m_);
                more_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    const std::size_t most_;
    std::mutex m_;
    std::condition_variable more_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// One request's state from its first call to its end.
struct exchange {
    enum stage { receiving, working, answered };
    stage at = receiving;
    MHD_PostProcessor* form = nullptr;
    std::size_t received = 0;
    bool version = false, file = false, data = false;
    std::string token;  // the field "file"
    std::string bytes;  // the field "data", decoded
    int halfdigit = -1; // a hexadecimal digit whose pair is still to come
    int refused = 0;    // the status of a refusal found while the body came
    std::string why;
    std::string client;
    // The answer a worker made.
    int status = 0;
    std::string body;
    std::unique_ptr<streamedboard> stream; // a board sent whole in one request
    std::shared_ptr<const picturefile> picture; // the copy a picture's answer sends from

    ~exchange() {
        if (form) MHD_destroy_post_processor(form);
    }
    void refuse(int code, const std::string& reason) {
        if (!refused) {
            refused = code;
            why = reason;
        }
    }
};

int hexdigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

class httpserver {
public:
    httpserver(boardstore& store, const options& o) : store_(store), o_(o), quota_(o.dailyuploadbytes) {}
    ~httpserver() { stop(); }

    bool start(int listenfd, std::string& error) {
        const unsigned cores = usablecores();
        jobs_ = std::make_unique<workers>(int(std::min(4u, cores)), 256);
        const unsigned threads = std::min(8u, cores);
        const auto [most, room] = connectionroom();
        guardlimits limits{most, std::size_t(o_.maxperaddress)};
        limits.heldbytes = connectionmemory;
        guard_ = std::make_unique<connectionguard>(limits, trusted_,
                                                   [this](const std::string& why) { refused(why); });
        guard_->start(250, [this] { refusals_.flush(connectionguard::nowms()); });
        // The library's own limit lies above the guard's, so that the guard, not the library,
        // chooses which connection gives way; its per-address count (by whole IPv6 address) is
        // the guard's (by /64).
        daemon_ = MHD_start_daemon(
            MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG, 0,
            &httpserver::admit, this, &httpserver::access, this, MHD_OPTION_EXTERNAL_LOGGER, &httpserver::mhdlog, this,
            MHD_OPTION_LISTEN_SOCKET, listenfd, MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT,
            unsigned(room), MHD_OPTION_CONNECTION_TIMEOUT, 20u, MHD_OPTION_CONNECTION_MEMORY_LIMIT, connectionmemory,
            MHD_OPTION_NOTIFY_COMPLETED, &httpserver::completed, this, MHD_OPTION_NOTIFY_CONNECTION,
            &httpserver::connectionnotice, this, MHD_OPTION_URI_LOG_CALLBACK, &httpserver::targetread, this,
            // The program ignores SIGPIPE: the library may send pictures with sendfile(), which
            // has no flag to keep a closed peer from raising it.
            MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1, MHD_OPTION_END);
        if (!daemon_) {
            guard_->stop();
            error = "the HTTP server did not start";
            return false;
        }
        return true;
    }

    void stop() {
        // The jobs under way end first: each gives its connection back to the server threads.
        if (jobs_) jobs_->stop();
        if (guard_) guard_->stop();
        if (daemon_) MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
        jobs_.reset();
        guard_.reset();
    }

private:
    static void mhdlog(void* self, const char* format, va_list ap) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, ap);
        std::string line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
        static_cast<httpserver*>(self)->refused("HTTP: " + line);
    }

    static void completed(void* self, MHD_Connection* c, void** context, MHD_RequestTerminationCode) {
        if (*context != &pending) static_cast<httpserver*>(self)->dropunfinished(static_cast<exchange*>(*context));
        if (*context != &pending) delete static_cast<exchange*>(*context);
        *context = nullptr;
        static_cast<httpserver*>(self)->guard_->completed(slotof(c));
    }

    static MHD_Result access(void* self, MHD_Connection* c, const char* url, const char* method, const char* version,
                             const char* upload, size_t* uploadsize, void** context) {
        auto* server = static_cast<httpserver*>(self);
        const bool first = !*context;
        server->guard_->request(slotof(c), first, *uploadsize, first ? declaredlength(c) : -1);
        if (first) {
            const auto [status, why] = server->strictrefusal(c, version);
            if (status) {
                server->refused("request refused: " + why);
                if (*uploadsize) *uploadsize = 0;
                return sendtext(c, status, why);
            }
        }
        return server->answer(c, url, method, upload, uploadsize, context);
    }

    // The body's length as its headers declare it, or -1 (none, or not a plain number).
    static long long declaredlength(MHD_Connection* c) {
        const std::string length = header(c, MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (length.empty() || length.size() > 18 || length.find_first_not_of("0123456789") != std::string::npos) return -1;
        return std::stoll(length);
    }

    static std::string header(MHD_Connection* c, const char* name) {
        const char* v = MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
        return v ? v : "";
    }

    // The client's key for the limits: the peer's address, or the one a trusted proxy names.
    std::string clientof(MHD_Connection* c) const {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (!info) return "";
        std::string forwarded;
        if (!trusted_.empty() && inranges(info->client_addr, trusted_))
            MHD_get_connection_values(
                c, MHD_HEADER_KIND,
                [](void* out, MHD_ValueKind, const char* key, const char* v) {
                    auto& all = *static_cast<std::string*>(out);
                    if (key && v && strcasecmp(key, "X-Forwarded-For") == 0) all += (all.empty() ? "" : ",") + std::string(v);
                    return MHD_YES;
                },
                &forwarded);
        return forwardedclient(info->client_addr, forwarded, trusted_);
    }

    // The headers every answer carries.
    static const std::vector<std::pair<std::string, std::string>>& commonheaders() {
        static const std::vector<std::pair<std::string, std::string>> all{
            {"X-Content-Type-Options", "nosniff"},
            {MHD_HTTP_HEADER_CONTENT_SECURITY_POLICY, pagepolicy()},
            {"Referrer-Policy", "no-referrer"}};
        return all;
    }

    // Sends `body` with the headers every answer carries.
    static MHD_Result send(MHD_Connection* c, int status, std::string body, const char* type,
                           const std::vector<std::pair<std::string, std::string>>& more = {}) {
        auto* held = new std::string(std::move(body));
        MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(
            held->size(), held->data(), [](void* p) { delete static_cast<std::string*>(p); }, held);
        if (!r) {
            delete held;
            return MHD_NO;
        }
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
        for (const auto& [name, v] : commonheaders()) MHD_add_response_header(r, name.c_str(), v.c_str());
        for (const auto& [name, v] : more) MHD_add_response_header(r, name.c_str(), v.c_str());
        const MHD_Result done = MHD_queue_response(c, unsigned(status), r);
        MHD_destroy_response(r);
        return done;
    }

    static MHD_Result sendtext(MHD_Connection* c, int status, const std::string& text) {
        return send(c, status, text, "text/plain; charset=us-ascii", {{"Cache-Control", "no-store"}});
    }

    MHD_Result sendpage(MHD_Connection* c, int status, std::string page) {
        return send(c, status, std::move(page), "text/html; charset=utf-8",
                    {{"Cache-Control", "no-cache"}, {"Vary", "Accept-Language"}});
    }

    MHD_Result answer(MHD_Connection* c, const char* url, const char* method, const char* upload, size_t* uploadsize,
                      void** context) {
        const std::string path = url ? url : "";
        const std::string verb = method ? method : "";
        if (verb == "GET" || verb == "HEAD") {
            // The answer goes once the whole request is in: an answer given on the headers
            // alone would close the connection instead of keeping it for the next request.
            if (!*context) {
                // A body to a page or a picture is no browser's: refused on the headers.
                const std::string length = header(c, MHD_HTTP_HEADER_CONTENT_LENGTH);
                if ((!length.empty() && length != "0") || !header(c, MHD_HTTP_HEADER_TRANSFER_ENCODING).empty())
                    return sendtext(c, 400, "A request for a page carries no body");
                *context = &pending;
                return MHD_YES;
            }
            if (*uploadsize) {
                *uploadsize = 0;
                return MHD_YES;
            }
            return serve(c, path, context);
        }
        if (verb != "POST") return send(c, 405, "", "text/plain", {{"Allow", "GET, HEAD, POST"}});
        if (path == "/" + o_.script + streampath) return streamed(c, upload, uploadsize, context);
        if (path != "/" + o_.script) {
            if (*uploadsize) *uploadsize = 0;
            return sendtext(c, 404, "No such script");
        }
        auto* x = static_cast<exchange*>(*context == &pending ? nullptr : *context);
        if (!x) {
            // The first call, on the headers alone: a body that says it is larger than any
            // piece is refused before a byte of it is read.
            const std::string length = header(c, MHD_HTTP_HEADER_CONTENT_LENGTH);
            if (!length.empty() && (length.size() > 12 || std::strtoull(length.c_str(), nullptr, 10) > longestbody))
                return sendtext(c, 413, "Too large");
            x = new exchange;
            *context = x;
            x->client = clientof(c);
            // The board program's form, nothing else (the form reader would take others).
            std::string type = header(c, MHD_HTTP_HEADER_CONTENT_TYPE);
            for (char& ch : type) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            const std::string form = "application/x-www-form-urlencoded";
            if (type.compare(0, form.size(), form) == 0 && (type.size() == form.size() || type[form.size()] == ';'))
                x->form = MHD_create_post_processor(c, 1024, &httpserver::field, x);
            if (!x->form) x->refuse(415, "Not a form");
            return MHD_YES;
        }
        if (x->at == exchange::receiving && *uploadsize) {
            x->received += *uploadsize;
            // A body without a length that goes on beyond any piece: the connection is closed.
            if (x->received > longestbody) return MHD_NO;
            if (!x->refused && MHD_post_process(x->form, upload, *uploadsize) != MHD_YES) x->refuse(400, "Not the form");
            *uploadsize = 0;
            return MHD_YES;
        }
        if (x->at == exchange::receiving) return received(c, x);
        if (x->at == exchange::answered) return sendtext(c, x->status, x->body);
        return MHD_YES;
    }

    // The form's fields as they come, in pieces.
    static MHD_Result field(void* context, MHD_ValueKind, const char* key, const char*, const char*, const char*,
                            const char* data, uint64_t, size_t size) {
        auto* x = static_cast<exchange*>(context);
        const std::string name = key ? key : "";
        if (name == "file") {
            x->file = true;
            x->token.append(data, size);
            if (x->token.size() > longesttoken) x->refuse(400, "Not an id");
        } else if (name == "data") {
            x->data = true;
            for (size_t i = 0; i < size && !x->refused; ++i) {
                const int d = hexdigit(data[i]);
                if (d < 0) {
                    x->refuse(400, "Not hexadecimal");
                    break;
                }
                if (x->halfdigit < 0) {
                    x->halfdigit = d;
                    continue;
                }
                if (x->bytes.size() >= longestpiece) {
                    x->refuse(413, "Too large");
                    break;
                }
                x->bytes += char(x->halfdigit * 16 + d);
                x->halfdigit = -1;
            }
        } else if (name == "version") {
            x->version = true;
            x->token.append(data, size);
            if (x->token.size() > 1) x->refuse(400, "Not the form");
        } else {
            x->refuse(400, "Not the form");
        }
        return x->refused ? MHD_NO : MHD_YES;
    }

    // The whole body is there.
    MHD_Result received(MHD_Connection* c, exchange* x) {
        if (x->form) {
            MHD_destroy_post_processor(x->form);
            x->form = nullptr;
        }
        if (!x->refused && x->halfdigit >= 0) x->refuse(400, "Not hexadecimal");
        if (!x->refused && x->version && !x->file && !x->data) {
            if (x->token != "?") return sendtext(c, 400, "Not the form");
            return sendtext(c, 200, marker + o_.newestversion);
        }
        if (!x->refused && (!x->file || !x->data || x->version)) x->refuse(400, "Not the form");
        if (x->refused) {
            refused("upload refused: " + x->why);
            return sendtext(c, x->refused, x->why);
        }
        const bool first = x->token == "*";
        if (first) {
            if (!uploads_.take(x->client)) {
                refused("upload refused: too many from one address");
                return sendtext(c, 429, "Too many uploads");
            }
        }
        if (quota_.spent(x->client)) {
            refused("upload refused: the day's uploads of one address are used up");
            return sendtext(c, 429, "Too many uploads today");
        }
        if (!jobs_->room()) return sendtext(c, 503, "Busy");
        // The connection waits, without holding its thread, until a worker has the answer.
        x->at = exchange::working;
        MHD_suspend_connection(c);
        const bool queued = jobs_->add([this, c, x, first] {
            work(x, first);
            x->at = exchange::answered;
            MHD_resume_connection(c);
        });
        if (!queued) {
            // The server is ending: the answer says so as soon as the connection is back.
            x->status = 503;
            x->body = "Busy";
            x->at = exchange::answered;
            MHD_resume_connection(c);
        }
        return MHD_YES;
    }

    // An upload's piece, on a worker.
    void work(exchange* x, bool first) {
        chunkresult r;
        try {
            r = first ? store_.startupload(x->bytes, nowms()) : store_.addchunk(x->token, x->bytes, nowms());
        } catch (const std::exception& e) {
            logline(std::string("storage failed: ") + e.what());
            r.what = chunkresult::busy;
        }
        const std::string board = r.board.empty() ? "" : "board " + r.board + ": ";
        if (r.what == chunkresult::taken || r.what == chunkresult::whole) quota_.charge(x->client, r.cost);
        if (r.dropped) logline(board + "removed (an upload not whole in time)");
        switch (r.what) {
        case chunkresult::taken:
            x->status = 200;
            x->body = marker + r.answer;
            if (first) logline("board " + r.board + ": upload begun");
            return;
        case chunkresult::whole:
            x->status = 200;
            x->body = marker + keptanswer(store_, r.board, nowms());
            logline("board " + r.board + ": taken in (" + std::to_string(r.size) + " bytes)");
            return;
        case chunkresult::unknown:
            // Only an id that names nothing counts; an address out of turns hears so.
            if (guesses_.take(x->client)) {
                x->status = 404;
                x->body = "No such upload";
            } else {
                x->status = 429;
                x->body = "Too many unknown ids";
            }
            break;
        case chunkresult::finished:
            x->status = 409;
            x->body = "The board is whole";
            break;
        case chunkresult::notpng:
            x->status = 400;
            x->body = "Not one whole PNG picture";
            break;
        case chunkresult::toolarge:
            x->status = 413;
            x->body = "More than 8192 by 8192 pixels";
            break;
        case chunkresult::toomany:
            x->status = 413;
            x->body = "More than " + std::to_string(store_.limits().maxboardbytes) + " bytes";
            break;
        case chunkresult::nodecode:
            x->status = 400;
            x->body = "The picture does not decode";
            break;
        case chunkresult::full:
            x->status = 507;
            x->body = "The store is full";
            break;
        case chunkresult::busy:
            x->status = 503;
            x->body = "Busy";
            break;
        }
        refused(board.empty() ? "upload refused: " + x->body : board + "upload refused: " + x->body);
    }

    // A board sent whole in one request: its head checked before a byte of the body is read,
    // its bytes walked as they come and stored in pieces on a worker while the connection waits.
    MHD_Result streamed(MHD_Connection* c, const char* upload, size_t* uploadsize, void** context) {
        auto* x = static_cast<exchange*>(*context == &pending ? nullptr : *context);
        if (!x) {
            auto s = std::make_unique<streamedboard>();
            const streamrefusal r = streamhead(header(c, MHD_HTTP_HEADER_CONTENT_LENGTH),
                                               header(c, MHD_HTTP_HEADER_TRANSFER_ENCODING),
                                               header(c, MHD_HTTP_HEADER_CONTENT_TYPE), header(c, "Content-Digest"),
                                               store_.limits().maxboardbytes, *s);
            if (r.status) {
                refused("upload refused: " + r.why);
                return sendtext(c, r.status, r.why);
            }
            const std::string client = clientof(c);
            if (!uploads_.take(client)) {
                refused("upload refused: too many from one address");
                return sendtext(c, 429, "Too many uploads");
            }
            if (quota_.spent(client)) {
                refused("upload refused: the day's uploads of one address are used up");
                return sendtext(c, 429, "Too many uploads today");
            }
            x = new exchange;
            x->client = client;
            *context = x;
            x->stream = std::move(s);
            return MHD_YES;
        }
        streamedboard& s = *x->stream;
        if (x->at == exchange::answered) return sendtext(c, s.status, s.answer);
        if (*uploadsize) {
            streamtake(s, upload, *uploadsize, store_.limits().maxboardbytes);
            *uploadsize = 0;
            if (!streamready(s) || s.received == s.declared) return MHD_YES;
        } else if (s.refused.status) {
            refused("upload refused: " + s.refused.why);
            return sendtext(c, s.refused.status, s.refused.why);
        } else if (!streamready(s)) {
            return sendtext(c, 400, "Not one whole PNG picture");
        }
        const bool last = s.received == s.declared;
        // While the body still comes, a refusal waits for its end (the rest is read and dropped).
        auto refusenow = [&](int status, const char* why) {
            s.refused = {status, why};
            if (!last) return MHD_YES;
            refused(std::string("upload refused: ") + why);
            return sendtext(c, status, why);
        };
        if (!jobs_->room()) return refusenow(503, "Busy");
        // A piece to store, or the last one: the connection waits without holding its thread.
        x->at = exchange::working;
        MHD_suspend_connection(c);
        const bool queued = jobs_->add([this, c, x, last] {
            streamedboard& b = *x->stream;
            const long long piece = static_cast<long long>(b.pending.size());
            streamstore(store_, b, nowms());
            if (!b.refused.status) quota_.charge(x->client, piece);
            if (last) logline(b.status == 200 ? "board taken in whole (" + std::to_string(b.declared) + " bytes)"
                                              : "upload refused: " + b.answer);
            x->at = last ? exchange::answered : exchange::receiving;
            MHD_resume_connection(c);
        });
        if (!queued) {
            s.refused = {503, "Busy"};
            s.status = 503;
            s.answer = "Busy";
            x->at = last ? exchange::answered : exchange::receiving;
            MHD_resume_connection(c);
        }
        return MHD_YES;
    }

    // A board begun in one request and never made whole goes with its connection.
    void dropunfinished(exchange* x) {
        if (!x || !x->stream || x->stream->finished || x->stream->token.empty() || !jobs_) return;
        jobs_->add([this, s = std::shared_ptr<streamedboard>(std::move(x->stream))] { streamdrop(store_, *s); });
    }

    // The pupils' side.
    MHD_Result serve(MHD_Connection* c, const std::string& path, void** context) {
        const std::string language = pagelanguage(header(c, MHD_HTTP_HEADER_ACCEPT_LANGUAGE));
        try {
            // The query's names, each with whether it has a value.
            std::vector<std::pair<std::string, bool>> arguments;
            MHD_get_connection_values(
                c, MHD_GET_ARGUMENT_KIND,
                [](void* out, MHD_ValueKind, const char* key, const char* v) {
                    static_cast<std::vector<std::pair<std::string, bool>>*>(out)->emplace_back(key ? key : "", v && *v);
                    return MHD_YES;
                },
                &arguments);
            if (path == "/") {
                if (arguments.empty())
                    return sendpage(c, 200, madepage("front " + language, [&] { return frontpage(language, o_.title); }));
                const std::string id = arguments.size() == 1 && !arguments[0].second ? typedboardid(arguments[0].first) : "";
                const std::optional<long long> removes = id.empty() ? std::nullopt : store_.removes(id, nowms());
                if (!removes) return sendmissing(c, language);
                return sendpage(c, 200, madepage("board " + language + " " + id + " " + std::to_string(*removes),
                                                 [&] { return boardpage(language, o_.title, id, *removes); }));
            }
            if (path.size() == std::size_t(idlength) + 5 && path.compare(path.size() - 4, 4, ".png") == 0) {
                const std::string id = typedboardid(path.substr(1, std::size_t(idlength)));
                // Shown in the browser (where it can be looked at closely), or saved when the
                // page's download link asks for it.
                const bool download = arguments.size() == 1 && arguments[0].first == "download";
                return servepicture(c, language, id, download, context);
            }
            return sendpage(c, 404, missingpage(language, o_.title));
        } catch (const std::exception& e) {
            logline(std::string("storage failed: ") + e.what());
            return sendtext(c, 503, "Busy");
        }
    }

    // A page as made before for the same language, board and removal date, or made now: a page
    // depends on nothing else (the title is the server's), and making one (its date in the
    // language's form) cost more than the rest of its request. At most a few thousand are kept.
    std::string madepage(const std::string& key, const std::function<std::string()>& make) {
        {
            std::lock_guard<std::mutex> hold(pagesguard_);
            const auto at = pages_.find(key);
            if (at != pages_.end()) return at->second;
        }
        std::string page = make();
        std::lock_guard<std::mutex> hold(pagesguard_);
        if (pages_.size() >= 4096) pages_.clear();
        pages_.emplace(key, page);
        return page;
    }

    // An id that names no board: counted against the client's address, and once the address
    // has no turn left, "too often" instead of "missing". A board's own id never counts.
    MHD_Result sendmissing(MHD_Connection* c, const std::string& language) {
        if (!guesses_.take(clientof(c))) return sendpage(c, 429, toooftenpage(language, o_.title));
        return sendpage(c, 404, missingpage(language, o_.title));
    }

    // What the HTTP library takes but this server refuses, on the request's headers: a status
    // and its text, or 0.
    std::pair<int, std::string> strictrefusal(MHD_Connection* c, const char* version) const {
        if (guard_->badtarget(slotof(c), version)) return {400, "Not a path"};
        struct seen {
            std::vector<std::string> lengths;
            std::string codings;
        } s;
        MHD_get_connection_values(
            c, MHD_HEADER_KIND,
            [](void* out, MHD_ValueKind, const char* key, const char* v) {
                auto& s = *static_cast<seen*>(out);
                if (!key) return MHD_YES;
                if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) s.lengths.emplace_back(v ? v : "");
                if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0)
                    s.codings += (s.codings.empty() ? "" : ",") + std::string(v ? v : "");
                return MHD_YES;
            },
            &s);
        for (const std::string& l : s.lengths)
            if (l != s.lengths.front()) return {400, "Two lengths"};
        if (!s.lengths.empty() && !s.codings.empty()) return {400, "A length and a transfer coding"};
        std::string coding;
        for (char ch : s.codings)
            if (ch != ' ' && ch != '\t') coding += char(std::tolower(static_cast<unsigned char>(ch)));
        if (!s.codings.empty() && coding != "chunked") return {501, "Not a transfer coding this server takes"};
        return {0, ""};
    }

    // A refusal or a closed connection, for the log (repeats summed up once a minute).
    void refused(const std::string& why) { refusals_.note(why, connectionguard::nowms()); }

    // The guard's record of a connection.
    static void* slotof(MHD_Connection* c) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? info->socket_context : nullptr;
    }

    static MHD_Result admit(void* self, const sockaddr* peer, socklen_t) {
        return static_cast<httpserver*>(self)->guard_->admit(peer) ? MHD_YES : MHD_NO;
    }

    static void connectionnotice(void* self, MHD_Connection* c, void** slot, MHD_ConnectionNotificationCode code) {
        connectionguard& guard = *static_cast<httpserver*>(self)->guard_;
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) return guard.closed(slot);
        const MHD_ConnectionInfo* fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo* peer = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (fd && peer) guard.started(fd->connect_fd, peer->client_addr, slot);
    }

    static void* targetread(void* self, const char* target, MHD_Connection* c) {
        static_cast<httpserver*>(self)->guard_->target(slotof(c), target);
        return nullptr;
    }

    // The connections the server takes at once, and the library's own limit above them: as
    // many as asked, within the files the process may open (beside its database, its
    // listening socket and the library's own).
    std::pair<std::size_t, std::size_t> connectionroom() const {
        std::size_t most = std::size_t(o_.maxconnections);
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
            const std::size_t usable = files.rlim_cur > 256 ? std::size_t(files.rlim_cur) - 128 : 64;
            const std::size_t slack = std::min<std::size_t>(256, usable / 16);
            most = std::min(most, usable - slack);
            return {most, std::min(most + slack, usable)};
        }
        return {most, most + 256};
    }

    // A board's picture: one copy shared by all its readers, never changed, so that a browser
    // keeps it until the board's removal and asks again only whether it is still there. A large
    // one is sent from the copy's memory file by the kernel; the answers one server thread
    // gives in one second share one response (their headers are the same), and the request
    // holds the copy until it ends, so that the copies' bound counts every copy still being
    // sent.
    MHD_Result servepicture(MHD_Connection* c, const std::string& language, const std::string& id, bool download,
                            void** context) {
        const long long now = nowms();
        const std::optional<long long> removes = id.empty() ? std::nullopt : store_.removes(id, now);
        if (!removes) return sendmissing(c, language);
        const std::string tag = "\"" + id + "\"";
        if (matchestag(header(c, MHD_HTTP_HEADER_IF_NONE_MATCH), tag))
            return send(c, 304, "", "image/png", pictureheaders(id, tag, *removes, now, download));
        std::shared_ptr<const picturefile> file;
        // The copy is known by the board's removal date too: an id never names two pictures.
        const auto got = pictures_.get(id + "." + std::to_string(*removes), [&] { return store_.picture(id, now); }, file);
        if (got == picturecache::missing) return sendpage(c, 404, missingpage(language, o_.title));
        if (got == picturecache::toomuch) return send(c, 503, "Busy", "text/plain; charset=us-ascii", {{"Retry-After", "5"}});
        MHD_Result done = MHD_NO;
        {
            std::lock_guard<std::mutex> hold(file->guard);
            const long long second = now / 1000;
            auto answers = std::static_pointer_cast<sharedanswers>(file->attached);
            if (!answers || file->attachedkey != second) {
                answers = std::make_shared<sharedanswers>();
                file->attached = answers;
                file->attachedkey = second;
            }
            MHD_Response*& r = answers->r[answerslot()][download ? 1 : 0];
            if (!r) {
                // The headers' max-age counts from the second's end: never beyond the removal.
                if (file->fd < 0) {
                    // From memory: the copy outlives every answer sent from it (each request
                    // holds it until it ends, and the copy holds its responses).
                    r = MHD_create_response_from_buffer(file->bytes.size(), const_cast<char*>(file->bytes.data()),
                                                        MHD_RESPMEM_PERSISTENT);
                } else {
                    const int fd = fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
                    if (fd >= 0 && !(r = MHD_create_response_from_fd_at_offset64(uint64_t(file->size), fd, 0))) ::close(fd);
                }
                if (r) {
                    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "image/png");
                    for (const auto& [name, v] : commonheaders()) MHD_add_response_header(r, name.c_str(), v.c_str());
                    for (const auto& [name, v] : pictureheaders(id, tag, *removes, (second + 1) * 1000, download))
                        MHD_add_response_header(r, name.c_str(), v.c_str());
                }
            }
            if (!r) return send(c, 503, "Busy", "text/plain; charset=us-ascii", {{"Retry-After", "5"}});
            done = MHD_queue_response(c, MHD_HTTP_OK, r);
        }
        if (done == MHD_YES) {
            auto* x = new exchange;
            x->picture = std::move(file);
            *context = x;
        }
        return done;
    }

    // The responses of one picture made in one second (inline and as a download), one set for
    // each of the server's threads, given up when the next second's are made; a response goes
    // once the last answer that sends it is done. The library holds a response's lock through
    // every piece it sends from a descriptor (and the kernel's delivery of it): readers on all
    // threads sharing one response took turns, so that a large picture was sent by one
    // processor at a time. A thread's readers are sent one after another anyway, so a set per
    // thread costs them nothing, and the descriptors stay a few per picture, never one per
    // reader.
    static constexpr unsigned answerslots = 16;
    struct sharedanswers {
        MHD_Response* r[answerslots][2] = {};
        ~sharedanswers() {
            for (auto& both : r)
                for (MHD_Response* one : both)
                    if (one) MHD_destroy_response(one);
        }
    };

    // The calling thread's set of responses (threads beyond the sets share them).
    static unsigned answerslot() {
        static std::atomic<unsigned> next{0};
        thread_local const unsigned mine = next++ % answerslots;
        return mine;
    }

    static std::vector<std::pair<std::string, std::string>> pictureheaders(const std::string& id, const std::string& tag,
                                                                           long long removes, long long now, bool download) {
        return {{"Content-Disposition", std::string(download ? "attachment" : "inline") + "; filename=\"vimrano-" + id + ".png\""},
                {"Cache-Control", "public, max-age=" + std::to_string(std::max(0LL, (removes - now) / 1000)) + ", immutable"},
                {"ETag", tag}};
    }

    // Whether an If-None-Match header names this entity tag (or any, "*"); a weak tag matches too.
    static bool matchestag(const std::string& header, const std::string& tag) {
        std::size_t at = 0;
        while (at < header.size()) {
            std::size_t end = header.find(',', at);
            if (end == std::string::npos) end = header.size();
            std::string one = header.substr(at, end - at);
            const auto first = one.find_first_not_of(" \t"), last = one.find_last_not_of(" \t");
            one = first == std::string::npos ? "" : one.substr(first, last - first + 1);
            if (one.rfind("W/", 0) == 0) one = one.substr(2);
            if (one == tag || one == "*") return true;
            at = end + 1;
        }
        return false;
    }

    // The context of a request to read whose answer is still to be made.
    static inline char pending = 0;

    boardstore& store_;
    const options& o_;
    const std::vector<addressrange> trusted_ = [this] {
        std::vector<addressrange> all;
        for (const std::string& t : o_.trustedproxies)
            if (const auto r = parserange(t)) all.push_back(*r);
        return all;
    }();
    refusallog refusals_{logline};
    std::mutex pagesguard_;
    std::unordered_map<std::string, std::string> pages_;
    std::unique_ptr<connectionguard> guard_;
    MHD_Daemon* daemon_ = nullptr;
    std::unique_ptr<workers> jobs_;
    // Uploads begun per address: a class's worth at once, then one a minute.
    ratelimit uploads_{60, 1.0 / 60};
    // Ids asked for that name nothing, per address: room for a class of 35 behind one address
    // that mistypes its ids a few times each, then one every 2 seconds.
    ratelimit guesses_{150, 1.0 / 2};
    // What one address may add to the store in a day.
    uploadquota quota_;
    // The pictures being sent: at most 192 MiB of copies at once, 64 MiB of recent ones kept.
    picturecache pictures_{192LL << 20, 64LL << 20};
};

// The address of a listening socket as the started line writes it.
std::string addressof(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "";
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
    }
    if (a.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    return "";
}

// The socket systemd handed over (socket activation), or -1 when it handed none.
int activatedsocket() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    if (!pid || !fds || std::strtol(pid, nullptr, 10) != long(getpid()) || std::strtol(fds, nullptr, 10) < 1) return -1;
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    constexpr int first = 3;
    int listening = 0;
    socklen_t len = sizeof listening;
    if (getsockopt(first, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) return -1;
    fcntl(first, F_SETFD, FD_CLOEXEC);
    fcntl(first, F_SETFL, fcntl(first, F_GETFL) | O_NONBLOCK);
    return first;
}

// A listening socket at ADDRESS:PORT, or -1 with the reason.
int listenat(const std::string& where, std::string& error) {
    sockaddr_storage a{};
    socklen_t len = 0;
    std::string host, port;
    if (where[0] == '[') {
        const auto close = where.find("]:");
        host = where.substr(1, close - 1);
        port = where.substr(close + 2);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
        v6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr);
        v6->sin6_port = htons(uint16_t(std::stoi(port)));
        len = sizeof *v6;
    } else {
        const auto colon = where.rfind(':');
        host = where.substr(0, colon);
        port = where.substr(colon + 1);
        auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
        v4->sin_family = AF_INET;
        inet_pton(AF_INET, host.c_str(), &v4->sin_addr);
        v4->sin_port = htons(uint16_t(std::stoi(port)));
        len = sizeof *v4;
    }
    const int fd = socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return error = std::string("no socket: ") + std::strerror(errno), -1;
    const int one = 1, zero = 0;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // An answer's last bytes leave at once (the connections take this from the listening
    // socket): held back for the peer's delayed acknowledgement, each answer on a kept
    // connection waited some 40 ms.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (a.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 1024) != 0) {
        error = "cannot listen on " + where + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

std::unique_ptr<boardstore> openstore(const options& o, int connections) {
    std::function<std::unique_ptr<connection>()> make;
    if (!o.database.empty()) make = [url = o.database] { return openpostgres(url); };
    else make = [folder = o.store] { return opensqlite(folder); };
    storelimits limits;
    limits.maxboardbytes = o.maxboardbytes;
    limits.keepms = static_cast<long long>(o.keepdays * 86400000.0);
    auto store = std::make_unique<boardstore>(std::make_unique<connectionpool>(make, connections), limits);
    store->prepare();
    if (o.maxstorebytes > 0) store->setmaxstorebytes(o.maxstorebytes);
    else if (!o.database.empty()) store->setmaxstorebytes(20LL << 30);
    else {
        // Half of what the file system has left, beside what the boards already take.
        const long long room = store->freespace();
        store->setmaxstorebytes(store->heldbytes() + (room > 0 ? room / 2 : 0));
    }
    return store;
}

// Removes what is past its time, each named once with why.
void sweep(boardstore& store) {
    for (const removal& r : store.sweep(nowms()))
        logline("board " + r.id + ": removed (" + (r.why == removal::expired ? "its keep days are over" : "an upload not whole in time") + ")");
}

std::string daystext(double days) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", days);
    return text;
}

// A board's removal date as the administrator reads it beside others: in UTC, to the minute,
// so that the list reads the same on every machine and sorts as text.
std::string removaltext(long long ms) {
    const std::time_t seconds = std::time_t(ms / 1000);
    std::tm utc{};
    if (!gmtime_r(&seconds, &utc)) return "?";
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
    return text;
}

} // namespace

std::string listeningline(const std::string& address) { return "vimrano-boards: listening on http://" + address + "/"; }

int run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const std::optional<options> read = readoptions(args, error);
    if (!read) {
        std::fprintf(stderr, "vimrano-boards: %s\n", error.c_str());
        return 2;
    }
    const options& o = *read;
    if (o.help) {
        std::fputs(helptext().c_str(), stdout);
        return 0;
    }
    // The end signals are taken by the main thread alone, as it waits between sweeps; every
    // other thread starts with them blocked.
    sigset_t ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGTERM);
    sigaddset(&ends, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ends, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<boardstore> store;
    try {
        store = openstore(o, 24);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vimrano-boards: %s\n", e.what());
        return 1;
    }
    if (o.list) {
        try {
            std::printf("%-10s %12s %s\n", "id", "bytes", "removed on");
            for (const boardinfo& b : store->list())
                std::printf("%-10s %12lld %s\n", b.id.c_str(), b.size, removaltext(b.removesms).c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vimrano-boards: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (!o.remove.empty()) {
        try {
            if (!store->remove(o.remove)) {
                std::fprintf(stderr, "vimrano-boards: no board %s\n", o.remove.c_str());
                return 1;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vimrano-boards: %s\n", e.what());
            return 1;
        }
        logline("board " + o.remove + ": removed (deleted by the administrator)");
        return 0;
    }

    // Room for the connections the server takes at once.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    int fd = activatedsocket();
    if (fd < 0) fd = listenat(o.listen, error);
    if (fd < 0) {
        std::fprintf(stderr, "vimrano-boards: %s\n", error.c_str());
        return 1;
    }
    const std::string address = addressof(fd);
    int status = 0;
    {
        httpserver http(*store, o);
        if (!http.start(fd, error)) {
            std::fprintf(stderr, "vimrano-boards: %s\n", error.c_str());
            close(fd);
            return 1;
        }
        std::printf("%s\n", listeningline(address).c_str());
        std::fflush(stdout);
        logline("serving " + std::string(o.database.empty() ? "the store in " + o.store : "a PostgreSQL database") +
                ", boards kept " + daystext(o.keepdays) + " days");
        // Between the end signals, the sweep of boards past their time and of uploads never
        // finished.
        const long long every = std::clamp(store->limits().keepms / 10, 250LL, 10000LL);
        for (;;) {
            try {
                sweep(*store);
            } catch (const std::exception& e) {
                logline(std::string("sweep failed: ") + e.what());
            }
            timespec wait{time_t(every / 1000), long(every % 1000) * 1000000L};
            const int got = sigtimedwait(&ends, nullptr, &wait);
            if (got == SIGTERM || got == SIGINT) break;
        }
        logline("ending");
        // The server closes its listening socket as it stops.
        http.stop();
    }
    return status;
}

} // namespace boardsserver
