#include "support/serving.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace vantora::testing {

namespace {

constexpr auto start_limit = std::chrono::seconds(10);
// Each open connection holds a worker: with kept-alive connections, one per client thread of a
// test and to spare.
constexpr std::size_t kept_alive_workers = 64;
// More requests than any test sends, so a whole sequence can share one connection.
constexpr std::size_t kept_alive_requests = 100'000;

// The server's workers, counting the connections they are handed: one task per accepted one.
class CountingWorkers : public httplib::TaskQueue {
  public:
    CountingWorkers(std::atomic<std::size_t>& accepted, std::size_t threads)
        : accepted_(accepted), pool_(threads) {}

    void enqueue(std::function<void()> task) override {
        ++accepted_;
        pool_.enqueue(std::move(task));
    }
    void shutdown() override { pool_.shutdown(); }

  private:
    std::atomic<std::size_t>& accepted_;
    httplib::ThreadPool pool_;
};

std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

Reply not_found() {
    Reply reply;
    reply.status = 404;
    reply.body = "not found";
    reply.content_type = "text/plain";
    return reply;
}

std::string lower(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

Received record_of(const httplib::Request& request) {
    Received received{request.method, request.target, {}, request.body};
    for (const auto& [name, value] : request.headers) {
        // cpp-httplib files the peer's addresses among the headers; they were never sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT")
            continue;
        auto [slot, fresh] = received.headers.try_emplace(lower(name), value);
        if (!fresh) slot->second += ", " + value;
    }
    return received;
}

// These statuses carry no body; sending one would corrupt the next reply on the connection.
bool allows_body(int status) { return status >= 200 && status != 204 && status != 304; }

void apply(const Reply& reply, httplib::Response& response) {
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (!allows_body(reply.status)) return;
    auto body = std::make_shared<const std::string>(reply.body);
    if (reply.chunked) {
        // No announced length; a few pieces, so the client sees more than one chunk.
        response.set_chunked_content_provider(
            reply.content_type, [body](size_t, httplib::DataSink& sink) {
                const size_t piece = body->size() / 3 + 1;
                for (size_t at = 0; at < body->size(); at += piece)
                    if (!sink.write(body->data() + at, std::min(piece, body->size() - at)))
                        return false;
                sink.done();
                return true;
            });
    } else if (reply.cut_short) {
        // The full length is announced, half is sent, and failing the provider drops the
        // connection.
        response.set_content_provider(body->size(), reply.content_type,
                                      [body](size_t, size_t, httplib::DataSink& sink) {
                                          sink.write(body->data(), body->size() / 2);
                                          return false;
                                      });
    } else {
        response.set_content(reply.body, reply.content_type);
    }
}

}  // namespace

void RouteTable::serve_on(httplib::Server& server) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
}

void RouteTable::route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.insert_or_assign(path, std::move(handler));
}

std::size_t RouteTable::count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        log_.begin(), log_.end(),
        [&](const Received& received) { return path.empty() || path_of(received.path) == path; }));
}

std::vector<Received> RouteTable::received(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<Received> out;
    std::copy_if(log_.begin(), log_.end(), std::back_inserter(out), [&](const Received& received) {
        return path.empty() || path_of(received.path) == path;
    });
    return out;
}

void RouteTable::answer(const httplib::Request& request, httplib::Response& response) {
    Received received = record_of(request);
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        log_.push_back(received);
        if (auto found = routes_.find(path_of(request.target)); found != routes_.end())
            handler = found->second;
    }
    apply(handler ? handler(received) : not_found(), response);
}

Listener::Listener(httplib::Server& server, Connections connections) : server_(server) {
    // Stopping waits for idle kept-alive connections (5 s each), and a test's client often
    // outlives the server it talked to: one request per connection unless asked otherwise.
    const bool kept_alive = connections == Connections::kept_alive;
    server.set_keep_alive_max_count(kept_alive ? kept_alive_requests : 1);
    const std::size_t workers = kept_alive ? kept_alive_workers : CPPHTTPLIB_THREAD_POOL_COUNT;
    server.new_task_queue = [this, workers] { return new CountingWorkers(accepted_, workers); };
    // Small replies would otherwise wait on Nagle's algorithm and the peer's delayed ACK.
    server.set_tcp_nodelay(true);
    if (!server.is_valid())
        throw std::runtime_error("test server: invalid set-up (certificate or key)");
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
    thread_ = std::thread([&server] { server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    while (!server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            server.stop();
            thread_.join();
            throw std::runtime_error("test server: did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Listener::~Listener() {
    server_.stop();
    thread_.join();
}

}  // namespace vantora::testing
