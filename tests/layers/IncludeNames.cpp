/*
 * Finds out which names a piece of C++ text declares and which words it uses, with a tokenizer and
 * a stack of scopes instead of a real parser. readNames first turns the text into tokens, taking
 * preprocessor lines aside, then walks the tokens statement by statement and files each declared
 * name under namespace level or class members. Function bodies are passed over for declarations,
 * yet their words still count as used. The two comparisons at the end match one file's words
 * against another's declarations, by spelling alone.
 */
#include "IncludeNames.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace layers {

namespace {

// The cast is needed: isalpha and isalnum are undefined for a negative char, which a byte of UTF-8
// text can be.
bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identPart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Words that never name a declaration of ours.
bool reserved(const std::string& word) {
    // Built once, on the first call. Keywords are still identifier tokens, so the code that picks
    // out declared names has to ask here, or `void (` would declare a function called void.
    static const std::set<std::string> words = {
        "alignas",      "alignof",  "asm",      "auto",      "bool",      "break",        "case",
        "catch",        "char",     "char8_t",  "char16_t",  "char32_t",  "class",        "co_await",
        "co_return",    "co_yield", "concept",  "const",     "consteval", "constexpr",    "constinit",
        "const_cast",   "continue", "decltype", "default",   "delete",    "do",           "double",
        "dynamic_cast", "else",     "enum",     "explicit",  "export",    "extern",       "false",
        "final",        "float",    "for",      "friend",    "goto",      "if",           "inline",
        "int",          "long",     "mutable",  "namespace", "new",       "noexcept",     "nullptr",
        "operator",     "override", "private",  "protected", "public",    "register",     "reinterpret_cast",
        "requires",     "return",   "short",    "signed",    "sizeof",    "static",       "static_assert",
        "static_cast",  "struct",   "switch",   "template",  "this",      "thread_local", "throw",
        "true",         "try",      "typedef",  "typeid",    "typename",  "union",        "unsigned",
        "using",        "virtual",  "void",     "volatile",  "wchar_t",   "while"};
    return words.count(word) != 0;
}

// A word, keywords included, has ident set; punctuation and the mark left for a literal have not.
struct Token {
    std::string text;
    bool ident = false;
};

// The tokens of TEXT with comments, strings and character literals taken
// out (a string is one token "\""); preprocessor directives are handed to
// DIRECTIVE whole, with their continuation lines, and left out.
template <typename Directive>
std::vector<Token> tokenize(const std::string& text, Directive directive) {
    std::vector<Token> tokens;
    const size_t n = text.size();
    // True until the first token of a line. Blanks and comments leave it true, so an indented #
    // still opens a directive, while a # later in the line is a plain token.
    bool lineStart = true;
    // Has no step of its own: each branch must move i forward before it continues, or the loop
    // would never end.
    for (size_t i = 0; i < n;) {
        const char c = text[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            // A comment that is never closed takes the rest of the text.
            const auto end = text.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
            continue;
        }
        if (c == '#' && lineStart) {
            std::string line;
            for (; i < n && text[i] != '\n'; ++i) {
                // Drops the backslash and the line break, the second through the loop's own step,
                // so a macro over several lines reaches DIRECTIVE as one line. The line break that
                // ends the directive is left for the outer loop, which then sets lineStart again.
                if (text[i] == '\\' && i + 1 < n && text[i + 1] == '\n') {
                    ++i;
                    continue;
                }
                if (text[i] == '/' && i + 1 < n && text[i + 1] == '/') {
                    while (i < n && text[i] != '\n') ++i;
                    break;
                }
                line += text[i];
            }
            directive(line);
            continue;
        }
        lineStart = false;
        // Has to come before the identifier branch, which would take the R as a word and leave the
        // quote to open an ordinary string. For R"x(a"b)x" the delimiter is x and the end looked
        // for is )x", so the quote inside does not close it.
        if (c == 'R' && i + 1 < n && text[i + 1] == '"') {  // a raw string: R"delimiter( ... )delimiter"
            const auto open = text.find('(', i + 2);
            if (open != std::string::npos) {
                const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
                const auto end = text.find(close, open + 1);
                i = end == std::string::npos ? n : end + close.size();
                tokens.push_back({"\"", false});
                continue;
            }
        }
        if (identStart(c)) {
            size_t end = i;
            while (end < n && identPart(text[end])) ++end;
            tokens.push_back({text.substr(i, end - i), true});
            i = end;
            continue;
        }
        // Numbers leave no token. Taking 0x1F, 1.5f or 1'000 whole keeps their letters from
        // becoming words and the digit separator from opening a character literal.
        if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < n && (identPart(text[i]) || text[i] == '.' || text[i] == '\'')) ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            // A backslash skips the character after it, so \" does not end the literal. The end
            // may step past the text after a last backslash; the bounds test of each loop catches
            // that.
            size_t end = i + 1;
            while (end < n && text[end] != c && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
            i = end + 1;
            tokens.push_back({"\"", false});
            continue;
        }
        // Joined so that a member use can be seen from the one token before a name, and so that a
        // single ":" can only be a base list, a label or the like, never half of a "::".
        if ((c == ':' && i + 1 < n && text[i + 1] == ':') || (c == '-' && i + 1 < n && text[i + 1] == '>')) {
            tokens.push_back({text.substr(i, 2), false});
            i += 2;
            continue;
        }
        tokens.push_back({std::string(1, c), false});
        ++i;
    }
    return tokens;
}

// Decides how the tokens between two braces are read: as declarations in Namespace and Class, as
// enumerators in Enum, and not at all in Body, which covers function bodies and braced
// initializers.
enum class Scope { Namespace, Class, Enum, Body };

bool is(const Token& token, const char* text) { return token.text == text; }
bool isKeyOf(const Token& token) {
    return is(token, "class") || is(token, "struct") || is(token, "union") || is(token, "enum");
}

// A statement's tokens without its template parameter lists.
std::vector<Token> withoutTemplateHeads(const std::vector<Token>& statement) {
    std::vector<Token> kept;
    for (size_t i = 0; i < statement.size(); ++i) {
        // Without this, `template <class T> void draw()` would look like the declaration of a
        // class. Nested lists are counted by depth, which works for ">>" too, since the tokenizer
        // gives it as two tokens. The inner loop stops on the closing ">", and the outer step
        // moves past it.
        if (is(statement[i], "template") && i + 1 < statement.size() && is(statement[i + 1], "<")) {
            int depth = 0;
            for (++i; i < statement.size(); ++i) {
                if (is(statement[i], "<")) ++depth;
                if (is(statement[i], ">") && --depth == 0) break;
            }
            continue;
        }
        kept.push_back(statement[i]);
    }
    return kept;
}

// The names one declaration statement at namespace or class scope brings in.
void declare(const std::vector<Token>& raw, std::set<std::string>& into) {
    // The statement comes without the ";" or "{" that ended it, so its last token can be the
    // declared name itself.
    const auto statement = withoutTemplateHeads(raw);
    if (statement.empty() || is(statement[0], "friend") || is(statement[0], "static_assert")) return;
    if (is(statement[0], "using")) {
        if (statement.size() > 1 && is(statement[1], "namespace")) return;
        // using NAME = ...; or using SCOPE::NAME;
        const auto equals =
            std::find_if(statement.begin(), statement.end(), [](const Token& token) { return is(token, "="); });
        // In `using A = B` the name stands before the equals sign; in `using S::N` it is the last
        // token.
        const auto& named = equals == statement.end() ? statement.back() : *(equals - 1);
        if (named.ident) into.insert(named.text);
        return;
    }
    // A class, struct, union or enum: its name is the one followed by its
    // body, its bases, "final" or the end.
    bool typeHead = false;
    for (size_t k = 0; k < statement.size(); ++k) {
        if (!isKeyOf(statement[k])) continue;
        // Walks over words between the key and the name. In `enum class Kind : int`, class is
        // reserved and Kind stands before ":", so Kind is taken; in `struct MACRO Name final`,
        // MACRO is followed by another word and passed over. `struct Foo* make()` stops at the "*"
        // and is left to the declarators below.
        for (size_t i = k + 1; i < statement.size() && (statement[i].ident || is(statement[i], "::")); ++i) {
            const bool last = i + 1 == statement.size() || is(statement[i + 1], ":") || is(statement[i + 1], "final");
            if (statement[i].ident && !reserved(statement[i].text) && last) {
                into.insert(statement[i].text);
                typeHead = true;
                break;
            }
        }
        if (typeHead) break;
    }
    if (typeHead && !is(statement.back(), ")")) return;
    // Declarators: a function's name before its parameters, a variable's
    // before its initializer, its bounds, the next declarator or the end.
    int depth = 0;
    // Set at the first name before a parenthesis, so in `Gap(int a) : a_(a)` only Gap is taken and
    // the member initializer is not.
    bool function = false;
    for (size_t i = 0; i < statement.size(); ++i) {
        const Token& token = statement[i];
        if (is(token, "(")) {
            if (depth == 0 && !function && i > 0 && statement[i - 1].ident && !reserved(statement[i - 1].text) &&
                !(i > 1 && is(statement[i - 2], "operator"))) {
                into.insert(statement[i - 1].text);
                function = true;
            }
            ++depth;
            continue;
        }
        if (is(token, ")")) {
            --depth;
            continue;
        }
        if (depth != 0 || !token.ident || reserved(token.text)) continue;
        const bool end = i + 1 == statement.size();
        // Only outside parentheses, so parameters are not taken. In `int gap[4], width` the name
        // gap stands before "[" and width at the end, and both are declared.
        if (end || is(statement[i + 1], "=") || is(statement[i + 1], "[") || is(statement[i + 1], ","))
            into.insert(token.text);
        if (is(statement[0], "typedef") && end) into.insert(token.text);
    }
    // The loop above passes over a name inside parentheses, so `typedef void (*Handler)(int)`
    // needs this second look to give Handler.
    if (is(statement[0], "typedef"))  // typedef R (*NAME)(...);
        for (size_t i = 0; i + 2 < statement.size(); ++i)
            if (is(statement[i], "(") && is(statement[i + 1], "*") && statement[i + 2].ident)
                into.insert(statement[i + 2].text);
}

// Judges a "{" by the statement before it. A bare block has none and is a Body. `extern "C"`
// arrives as two tokens, the word and the mark of a string, and its content counts as namespace
// level.
Scope scopeOpened(const std::vector<Token>& statement) {
    if (statement.empty()) return Scope::Body;
    if (is(statement[0], "namespace") ||
        (is(statement[0], "inline") && statement.size() > 1 && is(statement[1], "namespace")) ||
        (statement.size() == 2 && is(statement[0], "extern") && is(statement[1], "\"")))
        return Scope::Namespace;
    const auto kept = withoutTemplateHeads(statement);
    int depth = 0;
    for (const auto& token : kept) {
        if (is(token, "(")) ++depth;
        if (is(token, ")")) --depth;
        // An equals sign before any class key means the brace opens an initializer, not a type.
        // Enum is asked before the other keys because isKeyOf accepts it too, and `enum class` has
        // to open an Enum. Keys inside parentheses belong to parameters and are passed over.
        if (is(token, "=")) return Scope::Body;
        if (depth == 0 && is(token, "enum")) return Scope::Enum;
        if (depth == 0 && isKeyOf(token)) return Scope::Class;
    }
    return Scope::Body;
}

}  // namespace

FileNames readNames(const std::string& text) {
    FileNames names;
    const auto tokens = tokenize(text, [&](const std::string& line) {
        // The directive without its # goes through the tokenizer again, which takes out comments
        // and strings. Include lines are dropped just after, so the words of a header's path never
        // count as a use of its names.
        std::vector<Token> words = tokenize(line.substr(line.find('#') + 1), [](const std::string&) {});
        if (words.empty() || (words[0].ident && (words[0].text == "include" || words[0].text == "import" ||
                                                 words[0].text == "include_next")))
            return;
        // A macro's name is declared at namespace level wherever it stands. The loop after it
        // takes the macro's name and the words of its body as used, leaving out the directive's
        // own name.
        if (words[0].text == "define" && words.size() > 1 && words[1].ident) names.names.insert(words[1].text);
        for (size_t i = 1; i < words.size(); ++i)
            if (words[i].ident) names.words.insert(words[i].text);
    });
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].ident) continue;
        names.words.insert(tokens[i].text);
        // A word after ".", "->" or "::" is noted a second time, because only such words can count
        // as a use of a class member.
        if (i > 0 && (is(tokens[i - 1], ".") || is(tokens[i - 1], "->") || is(tokens[i - 1], "::")))
            names.memberWords.insert(tokens[i].text);
    }
    // The innermost scope is last. The first entry stands for the file itself and must never be
    // popped, since the loop below asks for back() at every token.
    std::vector<Scope> scopes{Scope::Namespace};
    std::vector<Token> statement;
    int parens = 0;
    bool enumerator = true;
    // Picks the set for the current scope. For `class A { enum K { kX }; };` the stack is
    // Namespace, Class, Enum while kX is read, so the scope below the Enum decides and kX becomes
    // a member.
    const auto into = [&]() -> std::set<std::string>& {
        // An enum's enumerators belong where the enum stands.
        const Scope where =
            scopes.back() == Scope::Enum && scopes.size() > 1 ? scopes[scopes.size() - 2] : scopes.back();
        return where == Scope::Class ? names.members : names.names;
    };
    for (const auto& token : tokens) {
        const Scope scope = scopes.back();
        // Every brace inside pushes another Body, so only the matching "}" leads back out. Nothing
        // in between is declared.
        if (scope == Scope::Body) {
            if (is(token, "{")) scopes.push_back(Scope::Body);
            if (is(token, "}")) scopes.pop_back();
            continue;
        }
        if (scope == Scope::Enum) {
            if (is(token, "}")) {
                scopes.pop_back();
                statement.clear();
            } else if (is(token, "(") || is(token, "{")) {
                ++parens;
            } else if (is(token, ")") || (is(token, "}") && parens > 0)) {
                --parens;
            } else if (is(token, ",") && parens == 0) {
                // Only the first word after a comma is an enumerator: in `kA = kB + 1, kC` the
                // word kB belongs to a value. Commas inside parentheses separate arguments and do
                // not count.
                enumerator = true;
            } else if (token.ident && enumerator) {
                into().insert(token.text);
                enumerator = false;
            }
            continue;
        }
        if (is(token, "(")) ++parens;
        if (is(token, ")")) --parens;
        if (is(token, "{")) {
            // A brace inside parentheses, such as a default argument `= {}` or a lambda, does not
            // end the statement. Its content is skipped and the statement goes on after it.
            if (parens > 0) {
                scopes.push_back(Scope::Body);
                continue;
            }
            const Scope opened = scopeOpened(statement);
            // Declared before the new scope is pushed, so a class's name goes to the scope around
            // it and not to its own members. A namespace's name is left out: otherwise a file that
            // merely writes platform:: would seem to use every header that opens that namespace.
            if (opened != Scope::Namespace) declare(statement, into());
            if (opened == Scope::Enum) {
                enumerator = true;
                parens = 0;
            }
            scopes.push_back(opened);
            statement.clear();
            continue;
        }
        if (is(token, "}")) {
            declare(statement, into());
            statement.clear();
            parens = 0;
            // A surplus "}" leaves the file's own scope in place.
            if (scopes.size() > 1) scopes.pop_back();
            continue;
        }
        if (is(token, ";") && parens == 0) {
            declare(statement, into());
            statement.clear();
            continue;
        }
        // An access label is dropped so that the next statement starts with its own first word;
        // declare() knows friend, using and typedef only in that position.
        if (is(token, ":") && statement.size() == 1 &&
            (is(statement[0], "public") || is(statement[0], "private") || is(statement[0], "protected"))) {
            statement.clear();
            continue;
        }
        statement.push_back(token);
    }
    return names;
}

// One shared spelling is enough. The test leans towards "used": a word that means something else
// in the using file counts as well.
bool usesNameOf(const FileNames& user, const FileNames& header) {
    for (const auto& name : header.names)
        if (user.words.count(name)) return true;
    return usesMemberOf(user, header);
}

// Members count only where they are reached through an object or a scope, so a local variable that
// happens to be called post is no use of EventLoop::post, but `loop->post()` is, even in a file
// that never writes EventLoop.
bool usesMemberOf(const FileNames& user, const FileNames& header) {
    for (const auto& name : header.members)
        if (user.memberWords.count(name)) return true;
    return false;
}

}  // namespace layers
