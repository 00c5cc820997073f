/*
 * Holds a fixed table of English expressions, each with an explanation in nine languages, and
 * serves them by index and language. downloadExpressions converts the table into Qt strings once,
 * pairing each explanation column with the code at the same position in expressionLanguages.
 * explanation looks a language up and falls back to English. downloadExpressionText wraps any
 * index into range and formats one quoted line. expressionLanguage maps a platform locale tag onto
 * one of the nine codes, choosing Traditional or Simplified Chinese from the tag's script or
 * region.
 */
#include "app/ui/DownloadExpressions.h"

#include <algorithm>
#include <array>

namespace inkfold {
namespace {

// The width of every row's explanations array and the number of codes in expressionLanguages.
// Column i is paired with code i, so the two lists must keep the same order.
constexpr int kLanguageCount = 9;

// Raw UTF-8 C strings keep the table a compile-time constant; downloadExpressions converts them
// once.
struct Row
{
    const char *expression;
    // UTF-8: ko, en, ja, zh-Hans, zh-Hant, es, fr, de, pt.
    std::array<const char *, kLanguageCount> explanations;
};

// clang-format off
constexpr Row kRows[] = {
    // 1
    {"I’m down.",
     {"나도 할래. 기분이 다운됐다는 뜻은 아니에요.",
      "Count me in.",
      "私も乗るよ。",
      "我也来。",
      "我也要。",
      "Me apunto.",
      "Ça me tente.",
      "Ich bin dabei.",
      "Eu topo."}},
    // 2
    {"No rush.",
     {"천천히 해도 돼요.",
      "Take your time.",
      "ゆっくりでいいよ。",
      "慢慢来。",
      "慢慢來。",
      "Tómate tu tiempo.",
      "Prends ton temps.",
      "Lass dir Zeit.",
      "Vai com calma."}},
    // 3
    {"My bad.",
     {"아, 내 실수.",
      "That was my mistake.",
      "私のミスだった。",
      "是我的错。",
      "是我的錯。",
      "Fue mi error.",
      "C’était mon erreur.",
      "Das war mein Fehler.",
      "Foi erro meu."}},
    // 4
    {"You nailed it.",
     {"완전 잘했네!",
      "You got it exactly right.",
      "完璧にできたね。",
      "你完全做对了。",
      "你完全做對了。",
      "Te salió perfecto.",
      "Tu as tout bon.",
      "Genau richtig gemacht.",
      "Você acertou em cheio."}},
    // 5
    {"It grew on me.",
     {"처음엔 별로였는데, 점점 좋아졌어.",
      "I started to like it over time.",
      "だんだん好きになった。",
      "我慢慢喜欢上了。",
      "我慢慢喜歡上了。",
      "Con el tiempo me empezó a gustar.",
      "J’ai fini par l’aimer.",
      "Mit der Zeit mochte ich es immer mehr.",
      "Com o tempo, passei a gostar."}},
    // 6
    {"I’m all ears.",
     {"말해 봐, 듣고 있어.",
      "You have my full attention.",
      "ちゃんと聞いてるよ。",
      "我在认真听。",
      "我在認真聽。",
      "Te escucho con atención.",
      "Je t’écoute attentivement.",
      "Ich höre dir aufmerksam zu.",
      "Estou te ouvindo com atenção."}},
    // 7
    {"Fair enough.",
     {"그럴 만하네.",
      "That sounds reasonable.",
      "もっともだね。",
      "说得有道理。",
      "說得有道理。",
      "Me parece razonable.",
      "Ça me paraît raisonnable.",
      "Klingt vernünftig.",
      "Faz sentido."}},
    // 8
    {"You do you.",
     {"네가 하고 싶은 대로 해.",
      "Do what works for you.",
      "自分に合うやり方でいいよ。",
      "怎么适合你就怎么来。",
      "怎麼適合你就怎麼來。",
      "Haz lo que te funcione.",
      "Fais ce qui te convient.",
      "Mach, was für dich passt.",
      "Faça o que for melhor para você."}},
    // 9
    {"That’s a steal.",
     {"그 가격이면 완전 거저네.",
      "That’s a great price.",
      "すごくお得だね。",
      "这价格太划算了。",
      "這價格太划算了。",
      "Es un precio buenísimo.",
      "C’est un super prix.",
      "Das ist ein super Preis.",
      "É um preço ótimo."}},
    // 10
    {"I’m sold.",
     {"좋아, 마음 정했어.",
      "You’ve convinced me.",
      "納得したよ。",
      "你说服我了。",
      "你說服我了。",
      "Me convenciste.",
      "Tu as su me convaincre.",
      "Du hast mich überzeugt.",
      "Você me convenceu."}},
    // 11
    {"Sleep on it.",
     {"하룻밤 자고 생각해 봐.",
      "Decide after a night’s rest.",
      "一晩寝てから決めて。",
      "睡一晚再决定。",
      "睡一晚再決定。",
      "Duerme y decide mañana.",
      "Décide après une bonne nuit.",
      "Schlaf eine Nacht darüber, dann entscheide.",
      "Durma e decida amanhã."}},
    // 12
    {"Let’s call it a day.",
     {"오늘은 여기까지 하자.",
      "Let’s stop working for today.",
      "今日はここまでにしよう。",
      "今天就到这里吧。",
      "今天就到這裡吧。",
      "Dejémoslo por hoy.",
      "On s’arrête là pour aujourd’hui.",
      "Lass uns für heute Schluss machen.",
      "Vamos parar por hoje."}},
    // 13
    {"Fingers crossed.",
     {"잘되길 빌어!",
      "Hoping for a good outcome.",
      "うまくいくといいね。",
      "希望一切顺利。",
      "希望一切順利。",
      "Ojalá salga bien.",
      "Pourvu que ça marche.",
      "Hoffentlich klappt es.",
      "Tomara que dê certo."}},
    // 14
    {"That rings a bell.",
     {"어디서 들어본 것 같아.",
      "That sounds familiar.",
      "聞き覚えがある。",
      "听着耳熟。",
      "聽著耳熟。",
      "Me suena.",
      "Ça me dit quelque chose.",
      "Das kommt mir bekannt vor.",
      "Isso me soa familiar."}},
    // 15
    {"I lost track of time.",
     {"시간 가는 줄 몰랐어.",
      "I didn’t notice how late it was.",
      "気づいたらこんな時間だった。",
      "没注意到已经这么晚了。",
      "沒注意到已經這麼晚了。",
      "No me di cuenta de la hora.",
      "Je n’ai pas vu l’heure passer.",
      "Ich habe die Zeit vergessen.",
      "Nem vi a hora passar."}},
    // 16
    {"It’s on me.",
     {"이건 내가 살게.",
      "I’ll pay for this.",
      "ここは私がおごるよ。",
      "这次我请。",
      "這次我請。",
      "Yo invito.",
      "C’est moi qui paie.",
      "Das geht auf mich.",
      "Essa é por minha conta."}},
    // 17
    {"You made my day.",
     {"덕분에 오늘 하루가 행복해졌어.",
      "You made today much better.",
      "おかげで今日がすごくいい日になった。",
      "你让我今天特别开心。",
      "你讓我今天特別開心。",
      "Me alegraste el día.",
      "Tu as illuminé ma journée.",
      "Du hast mir den Tag versüßt.",
      "Você alegrou o meu dia."}},
    // 18
    {"I owe you one.",
     {"신세 졌네. 다음엔 내가 도울게.",
      "I’ll return the favor.",
      "この借りは返すね。",
      "这个人情我会还的。",
      "這個人情我會還的。",
      "Te debo una.",
      "Je te revaudrai ça.",
      "Ich revanchiere mich.",
      "Fico te devendo uma."}},
    // 19
    {"That hit the spot.",
     {"아, 딱 먹고 싶던 맛이야.",
      "That was exactly what I needed.",
      "まさにこれが欲しかった。",
      "这正是我需要的。",
      "這正是我需要的。",
      "Era justo lo que necesitaba.",
      "C’était exactement ce qu’il me fallait.",
      "Genau das habe ich gebraucht.",
      "Era exatamente o que eu precisava."}},
    // 20
    {"I’m on the fence.",
     {"아직 결정 못 했어.",
      "I haven’t decided yet.",
      "まだ決めかねてる。",
      "我还没决定。",
      "我還沒決定。",
      "Aún no me decido.",
      "Je n’ai pas encore décidé.",
      "Ich bin noch unentschlossen.",
      "Ainda não decidi."}},
    // 21
    {"Give me a heads-up.",
     {"미리 살짝 알려 줘.",
      "Let me know in advance.",
      "前もって教えてね。",
      "提前跟我说一声。",
      "提前跟我說一聲。",
      "Avísame con tiempo.",
      "Préviens-moi à l’avance.",
      "Sag mir vorher Bescheid.",
      "Me avisa antes."}},
    // 22
    {"Keep me posted.",
     {"어떻게 되는지 계속 알려 줘.",
      "Keep me updated.",
      "進み具合を教えてね。",
      "有进展告诉我。",
      "有進展告訴我。",
      "Mantenme al tanto.",
      "Tiens-moi au courant.",
      "Halt mich auf dem Laufenden.",
      "Vai me dando notícias."}},
    // 23
    {"It slipped my mind.",
     {"깜빡 잊었어.",
      "I forgot about it.",
      "うっかり忘れてた。",
      "我把这件事忘了。",
      "我把這件事忘了。",
      "Se me olvidó.",
      "J’ai complètement oublié.",
      "Das habe ich vergessen.",
      "Esqueci completamente."}},
    // 24
    {"We’re on the same page.",
     {"우리 같은 생각이네.",
      "We understand each other.",
      "お互いわかってるね。",
      "我们彼此理解。",
      "我們彼此理解。",
      "Nos entendemos.",
      "On se comprend.",
      "Wir verstehen uns.",
      "A gente se entende."}},
    // 25
    {"I’ll play it by ear.",
     {"상황 봐서 정할게.",
      "I’ll decide as things happen.",
      "その場で決めるよ。",
      "到时候看情况再定。",
      "到時候看情況再定。",
      "Decidiré sobre la marcha.",
      "Je verrai sur le moment.",
      "Ich entscheide spontan.",
      "Vou decidir na hora."}},
    // 26
    {"That’s my go-to.",
     {"내가 늘 찾는 거야.",
      "That’s my usual first choice.",
      "いつもの定番なんだ。",
      "这是我的首选。",
      "這是我的首選。",
      "Es mi opción de siempre.",
      "C’est toujours mon premier choix.",
      "Das ist meine erste Wahl.",
      "É sempre a minha primeira escolha."}},
    // 27
    {"I’m a bit rusty.",
     {"오랜만이라 감이 좀 떨어졌어.",
      "I’m out of practice.",
      "ちょっと腕がなまってる。",
      "我有点生疏了。",
      "我有點生疏了。",
      "Me falta práctica.",
      "Je manque de pratique.",
      "Ich bin aus der Übung.",
      "Estou sem prática."}},
    // 28
    {"It’s a long shot.",
     {"가능성은 희박해.",
      "It probably won’t work, but might.",
      "たぶん無理だけど、もしかしたら。",
      "希望不大，但也许能行。",
      "希望不大，但也許能行。",
      "Seguramente no salga, pero quizá sí.",
      "Ça a peu de chances de marcher, mais qui sait.",
      "Wird wohl nicht klappen, aber vielleicht doch.",
      "Provavelmente não vai dar certo, mas quem sabe."}},
    // 29
    {"Bear with me.",
     {"잠깐만 기다려 줘.",
      "Please be patient with me.",
      "少しだけ待ってね。",
      "请耐心等我一下。",
      "請耐心等我一下。",
      "Ten paciencia conmigo.",
      "Un peu de patience, s’il te plaît.",
      "Hab bitte etwas Geduld mit mir.",
      "Tenha paciência comigo."}},
    // 30
    {"I’m swamped.",
     {"할 일이 너무 많아.",
      "I’m extremely busy.",
      "すごく忙しいんだ。",
      "我忙得不可开交。",
      "我忙得不可開交。",
      "No doy abasto.",
      "Je n’ai pas une minute à moi.",
      "Ich habe wahnsinnig viel zu tun.",
      "Estou sem tempo pra nada."}},
    // 31
    {"Good call.",
     {"좋은 판단이야.",
      "That was a smart decision.",
      "いい判断だったね。",
      "这个决定很明智。",
      "這個決定很明智。",
      "Buena decisión.",
      "Bonne décision.",
      "Gute Entscheidung.",
      "Boa decisão."}},
    // 32
    {"No biggie.",
     {"별일 아니야.",
      "It’s not a big deal.",
      "たいしたことないよ。",
      "没什么大不了的。",
      "沒什麼大不了的。",
      "No pasa nada.",
      "Ce n’est pas grave.",
      "Keine große Sache.",
      "Não é nada demais."}},
    // 33
    {"I’m beat.",
     {"나 완전 지쳤어.",
      "I’m exhausted.",
      "もうくたくた。",
      "我累坏了。",
      "我累壞了。",
      "No puedo más.",
      "Je n’en peux plus.",
      "Ich bin total erschöpft.",
      "Não aguento mais."}},
    // 34
    {"Let’s wing it.",
     {"일단 부딪쳐 보자.",
      "Let’s improvise.",
      "即興でいこう。",
      "我们随机应变吧。",
      "我們隨機應變吧。",
      "Improvisemos.",
      "On improvise.",
      "Lass uns improvisieren.",
      "Vamos improvisar."}},
    // 35
    {"You bet.",
     {"물론이지!",
      "Absolutely.",
      "もちろん。",
      "当然。",
      "當然。",
      "Claro que sí.",
      "Absolument.",
      "Auf jeden Fall.",
      "Com certeza."}},
    // 36
    {"I can relate.",
     {"나도 그 마음 알아.",
      "I’ve felt that way too.",
      "私もそう感じたことある。",
      "我也有过这种感觉。",
      "我也有過這種感覺。",
      "Yo también me he sentido así.",
      "Moi aussi, j’ai ressenti ça.",
      "Das kenne ich auch.",
      "Já me senti assim também."}},
    // 37
    {"That’s a bummer.",
     {"아, 그거 아쉽네.",
      "That’s disappointing.",
      "それは残念。",
      "真让人失望。",
      "真讓人失望。",
      "Qué decepción.",
      "C’est décevant.",
      "Das ist enttäuschend.",
      "Que decepção."}},
    // 38
    {"Long story short…",
     {"짧게 말하면…",
      "Here’s the short version…",
      "手短に言うと…",
      "长话短说…",
      "長話短說…",
      "En pocas palabras…",
      "Pour faire court…",
      "Kurz gesagt…",
      "Resumindo…"}},
    // 39
    {"Rain check?",
     {"다음으로 미뤄도 될까?",
      "Can we do this another time?",
      "また今度にしてもいい？",
      "改天再说好吗？",
      "改天再說好嗎？",
      "¿Lo dejamos para otro día?",
      "On remet ça à une autre fois\u00A0?",
      "Machen wir das ein andermal?",
      "Podemos deixar para outro dia?"}},
    // 40
    {"Small world!",
     {"세상 참 좁네!",
      "What a coincidence!",
      "すごい偶然だね！",
      "这也太巧了！",
      "這也太巧了！",
      "¡Qué coincidencia!",
      "Quelle coïncidence\u00A0!",
      "Was für ein Zufall!",
      "Que coincidência!"}},
};
// clang-format on

bool isAlpha(const QString &subtag)
{
    // ASCII letters only. An empty subtag returns true, as all_of does on an empty range, but
    // every caller checks the size first.
    return std::all_of(subtag.begin(), subtag.end(),
                       [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); });
}

bool isDigits(const QString &subtag)
{
    // ASCII digits only, with the same empty-range result as isAlpha.
    return std::all_of(subtag.begin(), subtag.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

// A linear scan needing an exact code: "zh" matches neither "zh-Hans" nor "zh-Hant". The first
// exact match returns at once. Otherwise the English entry seen along the way is used, and with no
// English entry the result is an empty string.
QString DownloadExpression::explanation(const QString &language) const
{
    const QString *english = nullptr;
    for (const auto &[code, text] : explanations) {
        if (code == language)
            return text;
        // The pointer refers to an element of explanations and is used only before this call
        // returns.
        if (code == QLatin1String("en"))
            english = &text;
    }
    return english ? *english : QString();
}

const QStringList &expressionLanguages()
{
    // Built on the first call; this order is the column order of every row in kRows.
    static const QStringList languages{
        QStringLiteral("ko"), QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"),
        QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("pt"),
    };
    return languages;
}

const std::vector<DownloadExpression> &downloadExpressions()
{
    // The lambda runs once, on the first call; the returned reference stays valid for the rest of
    // the program.
    static const std::vector<DownloadExpression> expressions = [] {
        std::vector<DownloadExpression> all;
        all.reserve(std::size(kRows));
        for (const Row &row : kRows) {
            DownloadExpression entry{QString::fromUtf8(row.expression), {}};
            for (int i = 0; i < kLanguageCount; ++i)
                entry.explanations.emplace_back(expressionLanguages().at(i), QString::fromUtf8(row.explanations[i]));
            all.push_back(std::move(entry));
        }
        return all;
    }();
    return expressions;
}

int downloadExpressionCount()
{
    // Counted from the raw table, so asking for the count does not build the converted list.
    return int(std::size(kRows));
}

QString downloadExpressionText(int index, const QString &language)
{
    const int count = downloadExpressionCount();
    // Any int wraps into range. For index −1 with 40 rows, −1 % 40 is −1 in C++, +40 gives 39, and
    // % 40 keeps 39, the last row; index 41 gives 1. The first % keeps large values from
    // overflowing when count is added.
    const DownloadExpression &entry = downloadExpressions().at(std::size_t(((index % count) + count) % count));
    // Index 1 in "en" gives “No rush.” — Take your time. An unknown language gets the English
    // explanation through explanation().
    return QStringLiteral("\u201C") + entry.expression + QStringLiteral("\u201D \u2014 ") + entry.explanation(language);
}

// Accepts POSIX names and BCP 47 tags alike, and always returns one of the nine codes.
QString expressionLanguage(const QString &platformTag)
{
    // POSIX names carry an encoding and a modifier ("zh_TW.UTF-8@latin"): neither names a
    // language, script or region.
    QString tag = platformTag;
    // "zh_TW.UTF-8@latin" is cut to "zh_TW" at the first '.' or '@'.
    for (qsizetype i = 0; i < tag.size(); ++i) {
        if (tag.at(i) == u'.' || tag.at(i) == u'@') {
            tag.truncate(i);
            break;
        }
    }
    // Underscores become hyphens so both forms split the same way: "zh_TW" gives ["zh","TW"]. An
    // empty tag splits into one empty subtag, so first() exists, and an empty language ends in
    // "en".
    const QStringList subtags = tag.replace(u'_', u'-').split(u'-');
    const QString language = subtags.first().toLower(); // locale-independent

    if (language == QLatin1String("zh")) {
        QString script;
        QString region;
        // Only the first four-letter subtag counts as a script, and only the first two-letter or
        // three-digit subtag counts as a region; other subtags, such as variants, are passed over.
        for (qsizetype i = 1; i < subtags.size(); ++i) {
            const QString &subtag = subtags.at(i);
            if (subtag.size() == 1)
                break; // an extension or private use follows: no script or region in it
            if (script.isEmpty() && subtag.size() == 4 && isAlpha(subtag))
                script = subtag.toLower();
            else if (region.isEmpty() && ((subtag.size() == 2 && isAlpha(subtag)) || (subtag.size() == 3 && isDigits(subtag))))
                region = subtag.toUpper();
        }
        // A named script decides; only without one does the region.
        if (script == QLatin1String("hant"))
            return QStringLiteral("zh-Hant");
        // "zh-Hant-CN" is Traditional because its script is checked first, and "zh-Hans-TW" is
        // Simplified.
        if (script == QLatin1String("hans"))
            return QStringLiteral("zh-Hans");
        // Only these three regions choose Traditional: "zh-HK" gives zh-Hant, while "zh-SG",
        // "zh-158" and a bare "zh" give zh-Hans. So does "zh-x-hant", since the loop stops at the
        // "x".
        if (region == QLatin1String("TW") || region == QLatin1String("HK") || region == QLatin1String("MO"))
            return QStringLiteral("zh-Hant");
        return QStringLiteral("zh-Hans");
    }
    // The deprecated codes iw, in, ji, jw and mo stand for he, id, yi, jv and ro, none of
    // which has explanations: like every other language without them, they get English.
    for (const QString &code : expressionLanguages()) {
        if (code == language)
            return code;
    }
    // Any other language, including an empty one, falls back to English.
    return QStringLiteral("en");
}

} // namespace inkfold
