/*
 * Checks two pure parts of LlamaClient without any network: the JSON body it builds for a chat
 * request, and the failure text it derives from an optional HTTP status plus a parsed error body.
 * Both tests compare exact strings, so a change to key order, an extra field or a wording change
 * in a message fails here.
 */
#include "app/support/Failure.h"
#include "app/core/engine/LlamaClient.h"

#include <gtest/gtest.h>

using namespace inkfold;

TEST(LlamaClient, RequestBodyKeyOrderAndLlamaExtras)
{
    const Messages messages{QStringLiteral("sys"), QStringLiteral("usr \"q\"")};
    LlamaClient remote;
    remote.model = QStringLiteral("gpt-x");
    remote.maxTokens = 512;
    // The remote body starts with "model", omits top_k and timings_per_token, and escapes the
    // embedded quote of the user text; the exact string also pins the key order.
    EXPECT_EQ(remote.requestBody(messages).toStdString(),
              R"({"model":"gpt-x","messages":[{"role":"system","content":"sys"},{"role":"user","content":"usr \"q\""}],)"
              R"("stream":true,"temperature":0,"seed":1234,"max_tokens":512})");

    LlamaClient local;
    local.llama = true;
    local.maxTokens = 64;
    // With llama set and no model, "model" is left out, top_k comes after temperature, and
    // timings_per_token closes the object after max_tokens.
    EXPECT_EQ(local.requestBody(messages).toStdString(),
              R"({"messages":[{"role":"system","content":"sys"},{"role":"user","content":"usr \"q\""}],)"
              R"("stream":true,"temperature":0,"top_k":1,"seed":1234,"max_tokens":64,"timings_per_token":true})");
}

TEST(LlamaClient, HttpErrorTexts)
{
    // Each case maps an optional status and a raw body to the expected failureText. Without a
    // status the "HTTP n" prefix is dropped, and the exceed_context_size_error type gives
    // "too_long" whether or not there is a status. A string message is used as is, a non-string
    // message is printed as JSON, and a body without a usable message is printed whole.
    struct Case {
        std::optional<int> status;
        const char *body;
        const char *text;
    } cases[] = {
        {500, R"({"message":"model crashed","type":"server_error"})", "HttpException: HTTP 500: model crashed"},
        {400, R"({"type":"exceed_context_size_error","message":"too big"})", "too_long"},
        {std::nullopt, R"({"type":"exceed_context_size_error"})", "too_long"},
        {201, R"("")", "HttpException: HTTP 201"},
        {404, "null", "HttpException: HTTP 404"},
        {401, R"("Unauthorized")", "HttpException: HTTP 401: Unauthorized"},
        {500, R"({"code":7})", R"(HttpException: HTTP 500: {"code":7})"},
        {500, R"({"message":null,"code":7})", R"(HttpException: HTTP 500: {"message":null,"code":7})"},
        {503, R"({"message":42})", "HttpException: HTTP 503: 42"},
        {502, "[1,2]", "HttpException: HTTP 502: [1,2]"},
        {std::nullopt, R"("upstream gone")", "HttpException: upstream gone"},
        {std::nullopt, R"({"message":"bad"})", "HttpException: bad"},
    };
    for (const auto &c : cases) {
        // The raw body labels the case that failed.
        SCOPED_TRACE(c.body);
        EXPECT_EQ(failureText(LlamaClient::httpError(c.status, parseJson(QByteArray(c.body)))),
                  QString::fromUtf8(c.text));
    }
}
