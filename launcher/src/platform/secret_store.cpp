/*
 * Keeps the 32-byte token key in the Secret Service keyring as lowercase hex, under a schema with
 * one "purpose" attribute. Each lookup or store is a synchronous libsecret call run through
 * with_time_limit, whose watchdog thread cancels the call once the limit has passed.
 * KeyringKeyStore turns the stored text back into a Key with from_hex. find_or_create_key makes
 * and stores a fresh random key when no key is stored or the stored one does not parse.
 */
#include "platform/secret_store.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace vantora::secrets {
namespace {

using token_protection::Key;

const SecretSchema* key_schema() {
    static const SecretSchema schema = {
        "net.vantora.Launcher.TokenKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}
constexpr const char* purpose = "refresh-token";
constexpr const char* item_label = "Vantora Launcher — clé de connexion";

// Runs a keyring call with a cancellable that a watchdog fires once the time limit has passed.
template <class Call>
auto with_time_limit(std::chrono::milliseconds limit, Call call) {
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;
    std::condition_variable finished_signal;
    bool finished = false;
    // wait_for with a predicate returns false only when the limit passed without finished being
    // set, and only then is the pending keyring call cancelled.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished_signal.wait_for(lock, limit, [&] { return finished; }))
            g_cancellable_cancel(cancellable);
    });
    // The call runs on this thread, and the lambdas capture these locals by reference, so the
    // watchdog must be joined before the function returns.
    auto result = call(cancellable);
    {
        std::lock_guard lock(mutex);
        // Setting the flag under the mutex before notifying means the watchdog either sees it on
        // its next check or is woken by the notify, so no wakeup is lost.
        finished = true;
    }
    finished_signal.notify_one();
    watchdog.join();
    g_object_unref(cancellable);
    return result;
}

// Takes ownership of the GError and frees it; a null error, as when a store returns false without
// one, gives a generic message.
Error keyring_error(GError* error) {
    Error out(error ? error->message : "erreur inconnue");
    if (error) g_error_free(error);
    return std::move(out).context("trousseau indisponible");
}

std::string to_hex(const Key& key) {
    std::string out;
    out.reserve(key.size() * 2);
    for (auto byte : key) {
        char digits[3];
        // Each byte prints as two lowercase hex digits, so a 32-byte key gives 64 characters, the
        // exact form from_hex reads back.
        std::snprintf(digits, sizeof digits, "%02x", byte);
        out += digits;
    }
    return out;
}

std::optional<Key> from_hex(std::string_view text) {
    Key key{};
    // Only exactly 64 lowercase hex characters parse; uppercase digits are rejected too.
    if (text.size() != key.size() * 2) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = digit(text[2 * i]);
        const int low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

class KeyringKeyStore final : public TokenKeyStore {
  public:
    explicit KeyringKeyStore(std::chrono::milliseconds time_limit) : time_limit_(time_limit) {}

    Result<std::optional<Key>> find_key() override {
        auto text = lookup();
        if (!text) return std::unexpected(std::move(text.error()));
        // An empty inner optional means no item was found, which is not a failure.
        if (!*text) return std::optional<Key>{};
        auto key = from_hex(**text);
        if (!key) return fail("clé du trousseau illisible");
        return key;
    }

    Result<Key> find_or_create_key() override {
        // Two sign-ins finishing together must not each store a key of their own.
        static std::mutex creation;
        std::lock_guard lock(creation);
        auto text = lookup();
        if (!text) return std::unexpected(std::move(text.error()));
        // A stored key that is unreadable protects nothing readable either: replace it.
        if (*text) {
            if (auto key = from_hex(**text)) return *key;
        }
        auto key = token_protection::random_key();
        if (!key) return key;
        auto stored = store(to_hex(*key));
        if (!stored) return std::unexpected(std::move(stored.error()));
        return key;
    }

  private:
    Result<std::optional<std::string>> lookup() const {
        return with_time_limit(
            time_limit_, [](GCancellable* cancellable) -> Result<std::optional<std::string>> {
                GError* error = nullptr;
                gchar* secret = secret_password_lookup_sync(key_schema(), cancellable, &error,
                                                            "purpose", purpose, nullptr);
                if (error) return std::unexpected(keyring_error(error));
                // A null secret with no error is libsecret's answer when no item matches.
                if (!secret) return std::optional<std::string>{};
                std::string text(secret);
                secret_password_free(secret);
                return std::optional<std::string>(std::move(text));
            });
    }

    Result<void> store(const std::string& text) const {
        return with_time_limit(time_limit_, [&](GCancellable* cancellable) -> Result<void> {
            GError* error = nullptr;
            const gboolean stored = secret_password_store_sync(
                key_schema(), SECRET_COLLECTION_DEFAULT, item_label, text.c_str(), cancellable,
                &error, "purpose", purpose, nullptr);
            // A false return without a GError still counts as failure; keyring_error then gives
            // its generic message.
            if (error || !stored) return std::unexpected(keyring_error(error));
            return {};
        });
    }

    std::chrono::milliseconds time_limit_;
};

}  // namespace

std::unique_ptr<TokenKeyStore> keyring_key_store(std::chrono::milliseconds time_limit) {
    return std::make_unique<KeyringKeyStore>(time_limit);
}

}  // namespace vantora::secrets
