/*
 * Checks how engine specs are read from JSON, written back, compared and rejected, and how
 * availability values become text. Each test parses a JSON literal with parseJson and passes it to
 * EngineSpec::fromJson. It then compares the compact dump of toJson, checks the concrete spec's
 * fields after casting on kind, or catches the exception thrown. FormatError messages go through a
 * helper so a table of inputs can be compared with expected strings, while TypeError is checked on
 * its own.
 */
#include "app/core/engine/Availability.h"
#include "app/core/engine/EngineSpec.h"
#include "app/support/FormatError.h"

#include <gtest/gtest.h>

using namespace inkfold;

namespace {

// Returns the FormatError message, or a marker string when fromJson succeeds, so a missing error
// shows as a plain mismatch. Other exception types, such as TypeError, are not caught here and
// escape to the test.
QString formatErrorOf(const char *json)
{
    try {
        EngineSpec::fromJson(parseJson(QByteArray(json)));
    } catch (const FormatError &e) {
        return e.message();
    }
    return QStringLiteral("<no format error>");
}

} // namespace

TEST(EngineSpec, ReadsEachKindAndWritesItBack)
{
    // The expected forms show the write rules: kind is written first, a missing model_path or
    // base_url is written as "", a port on a system spec is dropped, and an empty model is left
    // out while an empty api_key_env is kept.
    struct Case {
        const char *input;
        const char *written;
    } cases[] = {
        {R"({"kind":"llama_server","model_path":"/m/a.gguf","port":8091})",
         R"({"kind":"llama_server","model_path":"/m/a.gguf","port":8091})"},
        {R"({"port":1024,"kind":"llama_server"})", R"({"kind":"llama_server","model_path":"","port":1024})"},
        {R"({"kind":"llama_server","model_path":"x","port":65535})",
         R"({"kind":"llama_server","model_path":"x","port":65535})"},
        {R"({"kind":"system","port":"whatever"})", R"({"kind":"system"})"},
        {R"({"kind":"openai_compatible"})", R"({"kind":"openai_compatible","base_url":""})"},
        {R"({"kind":"openai_compatible","base_url":"https://api.example.com/v1/","model":"gpt","api_key_env":"KEY"})",
         R"({"kind":"openai_compatible","base_url":"https://api.example.com/v1","model":"gpt","api_key_env":"KEY"})"},
        // Exactly one trailing slash goes; the stored form is written as it is.
        {R"({"kind":"openai_compatible","base_url":"http://h//","model":""})",
         R"({"kind":"openai_compatible","base_url":"http://h/"})"},
        {R"({"kind":"openai_compatible","base_url":"http://h","api_key_env":""})",
         R"({"kind":"openai_compatible","base_url":"http://h","api_key_env":""})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        auto spec = EngineSpec::fromJson(parseJson(QByteArray(c.input)));
        EXPECT_EQ(dumpCompact(spec->toJson()).toStdString(), c.written);
        // The written form reads back to an equal spec, except that a stored base URL that
        // still ends in "/" loses that one too on the next read.
        const bool slash = std::string(c.written).find("/\"") != std::string::npos;
        EXPECT_EQ(EngineSpec::fromJson(spec->toJson())->equals(*spec), !slash);
    }
}

TEST(EngineSpec, FieldsAndSharedSystemInstance)
{
    auto llama = EngineSpec::fromJson(parseJson(QByteArray(R"({"kind":"llama_server","port":8091})")));
    ASSERT_EQ(llama->kind(), EngineSpec::Kind::LlamaServer);
    auto &l = static_cast<const LlamaServerSpec &>(*llama);
    EXPECT_EQ(l.modelPath, QString());
    EXPECT_EQ(l.baseUrl(), QStringLiteral("http://127.0.0.1:8091"));

    auto open = EngineSpec::fromJson(parseJson(QByteArray(R"({"kind":"openai_compatible"})")));
    auto &o = static_cast<const OpenAICompatibleSpec &>(*open);
    EXPECT_EQ(o.baseUrl, QString());
    EXPECT_EQ(o.model, QString());
    EXPECT_FALSE(o.apiKeyEnv.has_value());

    // Comparing raw pointers shows that reading a system spec hands back the shared instance, not
    // a new object.
    EXPECT_EQ(EngineSpec::fromJson(parseJson(QByteArray(R"({"kind":"system"})"))).get(),
              SystemModelSpec::instance().get());
    EXPECT_FALSE(l.equals(o));
    // Same empty model path but port 8092 against 8091, so equals also compares the port, not just
    // the kind.
    EXPECT_FALSE(l.equals(LlamaServerSpec(QString(), 8092)));
}

TEST(EngineSpec, FormatErrors)
{
    const QString port = QStringLiteral("Model port must be 1024–65535");
    // A port that is out of range, absent, or not an integer gives the same port message,
    // including "8091", 8091.0, true and null. The kind message shows an absent or null kind as
    // "null" and a number as its digits.
    struct Case {
        const char *input;
        QString message;
    } cases[] = {
        {R"({"kind":"llama_server","port":1023})", port},
        {R"({"kind":"llama_server","port":65536})", port},
        {R"({"kind":"llama_server","port":-1})", port},
        {R"({"kind":"llama_server","port":18446744073709551615})", port},
        {R"({"kind":"llama_server","port":"8091"})", port},
        {R"({"kind":"llama_server","port":8091.0})", port},
        {R"({"kind":"llama_server","port":true})", port},
        {R"({"kind":"llama_server","port":null})", port},
        {R"({"kind":"llama_server"})", port},
        {R"({"kind":"ollama"})", QStringLiteral("Unknown engine kind: ollama")},
        {R"({"kind":""})", QStringLiteral("Unknown engine kind: ")},
        {R"({"base_url":"http://h"})", QStringLiteral("Unknown engine kind: null")},
        {R"({"kind":null})", QStringLiteral("Unknown engine kind: null")},
        {R"({"kind":3})", QStringLiteral("Unknown engine kind: 3")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(formatErrorOf(c.input), c.message);
    }
}

TEST(EngineSpec, WrongTypesAreTypeErrors)
{
    // Each case puts a wrong JSON type where a string is read, or makes the top level an array.
    // These throw TypeError, unlike a wrongly typed port, which gives the FormatError above.
    const char *cases[] = {
        R"({"kind":"llama_server","model_path":5,"port":8091})",
        R"({"kind":"openai_compatible","base_url":["http://h"]})",
        R"({"kind":"openai_compatible","model":false})",
        R"({"kind":"openai_compatible","api_key_env":{}})",
        R"(["kind","system"])",
    };
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        EXPECT_THROW(EngineSpec::fromJson(parseJson(QByteArray(c))), TypeError);
    }
}

TEST(Availability, TextForms)
{
    EXPECT_EQ(availabilityText(Available{}), QStringLiteral("available"));
    EXPECT_EQ(availabilityText(Unavailable{QStringLiteral("unreachable"), QStringLiteral("http://h/models")}),
              QStringLiteral("unreachable (http://h/models)"));
    EXPECT_EQ(availabilityText(Unavailable{QStringLiteral("no_device"), QString()}), QStringLiteral("no_device"));
    EXPECT_EQ(availabilityText(Unavailable{QStringLiteral("not_supported"), std::nullopt}),
              QStringLiteral("not_supported"));
    EXPECT_TRUE(isAvailable(Available{}));
    EXPECT_FALSE(isAvailable(Unavailable{}));
}
