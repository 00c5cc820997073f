#include "app/core/engine/LocalServerKey.h"
#include "app/core/engine/OpenAICompatibleEngine.h"
#include "app/support/Async.h"
#include "tests/fakes/TestHttpServer.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace std::chrono_literals;

namespace {

// Sets an environment variable for its scope and unsets it on destruction, so a key read by a
// factory does not carry over into other tests. The name pointer is kept, so it must outlive the
// object; only string literals are passed here.
struct EnvVar
{
    EnvVar(const char *name, const char *value) : name(name) { qputenv(name, value); }
    ~EnvVar() { qunsetenv(name); }
    const char *name;
};

// A streamed answer of one SSE event with a content delta finishing with "stop", then the [DONE]
// line, sent with chunked framing. The text is spliced raw into the JSON, so it must need no
// escaping.
ScriptedResponse answer(const char *text)
{
    auto r = ScriptedResponse::inPieces(
        {QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"") + text + "\"},\"finish_reason\":\"stop\"}]}\n\n",
         "data: [DONE]\n\n"},
        ScriptedResponse::Framing::Chunked);
    r.withHeader("Content-Type", "text/event-stream");
    return r;
}

// One stream with fixed messages, a fresh cancellation and a callback that discards pieces, given
// at most two seconds.
Generation streamOnce(const Engine &engine)
{
    return runUntilDone(engine.stream(Messages{QStringLiteral("s"), QStringLiteral("u")},
                                      std::make_shared<Cancellation>(), [](const QString &) {}),
                        2s);
}

} // namespace

TEST(LocalServerKey, SixtyFourLowerHexOncePerProcess)
{
    const QString key = localServerKey();
    // On failure the printed size helps tell a wrong length from a wrong alphabet.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(key).hasMatch()) << key.size();
    // The key is fixed for the process: a second call returns the same string.
    EXPECT_EQ(localServerKey(), key);
    // 32 random bytes: all 16 digits equal would be a broken source.
    EXPECT_GT(QSet<QChar>(key.begin(), key.end()).size(), 4);
}

TEST(OpenAICompatibleEngine, Factories)
{
    EnvVar var("INKFOLD_TEST_OPENAI_KEY", "sk-from-env");
    // The base URL gets /chat/completions and /models appended, the key is read from the named
    // variable, and 700 becomes maxTokens.
    const auto remote = OpenAICompatibleEngine::forOpenAI(
        QStringLiteral("tag"),
        OpenAICompatibleSpec(QStringLiteral("https://api.example.com/v1"), QStringLiteral("gpt-4o"),
                             QStringLiteral("INKFOLD_TEST_OPENAI_KEY")),
        700);
    EXPECT_EQ(remote.chatUrl, QStringLiteral("https://api.example.com/v1/chat/completions"));
    EXPECT_EQ(remote.statusUrl, QStringLiteral("https://api.example.com/v1/models"));
    EXPECT_EQ(remote.model, QStringLiteral("gpt-4o"));
    EXPECT_EQ(remote.apiKey, QStringLiteral("sk-from-env"));
    EXPECT_FALSE(remote.llama);
    EXPECT_FALSE(remote.useHealth);
    EXPECT_EQ(remote.maxTokens, 700);
    // The remote client's idle timeout is 120 seconds.
    EXPECT_EQ(remote.client().idleTimeout, 120s);

    // Neither a missing variable name nor the name of an unset variable is an error; both give an
    // empty key.
    for (const std::optional<QString> &name : {std::optional<QString>(), std::optional<QString>(QStringLiteral("INKFOLD_TEST_UNSET_KEY"))}) {
        const auto keyless = OpenAICompatibleEngine::forOpenAI(
            QStringLiteral("tag"), OpenAICompatibleSpec(QStringLiteral("http://h"), QString(), name), 1);
        EXPECT_EQ(keyless.apiKey, QString());
    }

    const auto local = OpenAICompatibleEngine::forLlamaServer(
        QStringLiteral("tag"), LlamaServerSpec(QStringLiteral("/m.gguf"), 8091), 512);
    EXPECT_EQ(local.chatUrl, QStringLiteral("http://127.0.0.1:8091/v1/chat/completions"));
    EXPECT_EQ(local.statusUrl, QStringLiteral("http://127.0.0.1:8091/health"));
    EXPECT_EQ(local.model, QString());
    EXPECT_EQ(local.apiKey, localServerKey());
    EXPECT_TRUE(local.llama);
    EXPECT_TRUE(local.useHealth);
    EXPECT_EQ(local.client().maxTokens, 512);
}

TEST(OpenAICompatibleEngine, LocalServerEngineStreamsWithTheLocalKeyAndChecksHealth)
{
    TestHttpServer server;
    auto engine = OpenAICompatibleEngine::forLlamaServer(
        QStringLiteral("tag"), LlamaServerSpec(QString(), server.port()), 256);
    // A short health limit keeps a failing probe well inside the two seconds runUntilDone waits.
    engine.healthLimit = 1s;

    server.enqueue(answer("hi"));
    const Generation g = streamOnce(engine);
    EXPECT_EQ(g.text, QStringLiteral("hi"));
    EXPECT_FALSE(g.error.has_value());
    // The last recorded request is the chat POST: it carries the process key as a bearer token and
    // the llama extras in its body.
    const RecordedRequest &post = server.requests().back();
    EXPECT_EQ(post.path, "/v1/chat/completions");
    EXPECT_EQ(post.header("Authorization"), "Bearer " + localServerKey().toLatin1());
    EXPECT_TRUE(parseJson(post.body).contains("timings_per_token"));

    server.enqueue(ScriptedResponse::json(R"({"status":"ok"})"));
    EXPECT_TRUE(isAvailable(runUntilDone(engine.availability(), 2s)));
    EXPECT_EQ(server.requests().back().path, "/health");

    // A 503 while the model loads counts as unreachable, and the text names the health URL.
    server.enqueue(ScriptedResponse::json(R"({"status":"loading model"})", 503));
    const Availability down = runUntilDone(engine.availability(), 2s);
    EXPECT_EQ(availabilityText(down), QStringLiteral("unreachable (http://127.0.0.1:%1/health)").arg(server.port()));
}

TEST(OpenAICompatibleEngine, RemoteEngineProbesWithItsKeyAndSendsNoKeyWhenUnset)
{
    TestHttpServer server;
    const QString base = QStringLiteral("http://127.0.0.1:%1/v1").arg(server.port());
    EnvVar var("INKFOLD_TEST_OPENAI_KEY", "sk-remote");
    auto engine = OpenAICompatibleEngine::forOpenAI(
        QStringLiteral("tag"), OpenAICompatibleSpec(base, QStringLiteral("m"), QStringLiteral("INKFOLD_TEST_OPENAI_KEY")), 64);
    // A short probe limit keeps the test well inside the two-second wait.
    engine.probeLimit = 1s;

    server.enqueue(ScriptedResponse::json(R"({"data":[]})"));
    EXPECT_TRUE(isAvailable(runUntilDone(engine.availability(), 2s)));
    EXPECT_EQ(server.requests().back().path, "/v1/models");
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer sk-remote");

    // A 401 is reported as unreachable with the models URL, and the error body is not shown.
    server.enqueue(ScriptedResponse::json(R"({"error":"bad key"})", 401));
    EXPECT_EQ(availabilityText(runUntilDone(engine.availability(), 2s)), QStringLiteral("unreachable (") + base + "/models)");

    // The unset variable gives no key, so no Authorization header is sent at all, and the empty
    // model leaves "model" out of the body.
    auto keyless = OpenAICompatibleEngine::forOpenAI(
        QStringLiteral("tag"), OpenAICompatibleSpec(base, QString(), QStringLiteral("INKFOLD_TEST_UNSET_KEY")), 64);
    server.enqueue(answer("ok"));
    EXPECT_EQ(streamOnce(keyless).text, QStringLiteral("ok"));
    EXPECT_EQ(server.requests().back().path, "/v1/chat/completions");
    EXPECT_FALSE(server.requests().back().hasHeader("Authorization"));
    EXPECT_FALSE(parseJson(server.requests().back().body).contains("model"));
}
