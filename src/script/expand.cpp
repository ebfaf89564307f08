// The script text before either pass reads it: INCLUDE replaced by the text
// of the file it names, OVERLAY written out as the output section
// descriptions it stands for. Both passes and the section collector then see
// one plain text. What an OVERLAY expansion adds stays on the line it
// replaces; an included file's text stands on lines of its own, and a table
// tells the lexer which file and line each line of the whole text is, so
// that a message from inside an included file names that file and line.
#include "internal.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int MAX_INCLUDE_DEPTH = 16;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Characters that make up a word of the script (names, patterns, numbers).
bool is_wordc(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c && strchr("_.$*?-/\\[]~+!%@^", c));
}

int line_at(const char* text, size_t pos)
{
    int line = 1;
    for (size_t i = 0; i < pos; i++)
        line += text[i] == '\n';
    return line;
}

int count_lines(const char* a, const char* b)
{
    int n = 0;
    for (; a < b; a++)
        n += *a == '\n';
    return n;
}

struct Expander {
    GlobalVars* gv;
    std::vector<std::string> open_files; // the INCLUDE chain being expanded
    std::vector<ScriptLines> lines;      // where the lines of the result come from

    // The end of a comment or quoted string beginning at p, or p.
    static const char* skip_literal(const char* p)
    {
        if (p[0] == '/' && p[1] == '*') {
            const char* e = strstr(p + 2, "*/");
            return e ? e + 2 : p + strlen(p);
        }
        if (p[0] == '"') {
            const char* e = strchr(p + 1, '"');
            return e ? e + 1 : p + strlen(p);
        }
        return p;
    }

    static const char* skip_space(const char* p)
    {
        for (;;) {
            while (is_blank(*p))
                p++;
            const char* e = p[0] == '/' && p[1] == '*' ? skip_literal(p) : p;
            if (e == p)
                return p;
            p = e;
        }
    }

    // The keyword `kw` at p, standing alone as a word.
    static bool keyword_at(const char* start, const char* p, const char* kw)
    {
        size_t n = strlen(kw);
        if (strncmp(p, kw, n) || is_wordc(p[n]))
            return false;
        return p == start || !is_wordc(p[-1]);
    }

    // The end of the balanced group opening at p (p is at `open`), or null.
    static const char* balanced(const char* p, char open, char close)
    {
        int depth = 0;
        while (*p) {
            const char* e = skip_literal(p);
            if (e != p) {
                p = e;
                continue;
            }
            if (*p == open)
                depth++;
            else if (*p == close && --depth == 0)
                return p + 1;
            p++;
        }
        return nullptr;
    }

    std::string find_include(const char* name)
    {
        if (FILE* f = fopen(name, "rb")) {
            fclose(f);
            return name;
        }
        if (name[0] == '/')
            return {};
        for (LibPath* lp : each<LibPath>(gv->libpath)) {
            std::string path = std::string(lp->path) + "/" + name;
            if (FILE* f = fopen(path.c_str(), "rb")) {
                fclose(f);
                return path;
            }
        }
        return {};
    }

    // Text of the file an INCLUDE names, expanded itself; it begins on
    // line `gline` of the whole text.
    std::string include(const char* fname, int line, const char* name, int gline)
    {
        std::string path = find_include(name);
        if (path.empty())
            fatal(180, fname, line, name);
        for (const std::string& f : open_files)
            if (f == path)
                fatal(181, fname, line, name);
        if (open_files.size() >= MAX_INCLUDE_DEPTH)
            fatal(181, fname, line, name);
        uint8_t* data = mapfile(path.c_str());
        if (!data)
            fatal(180, fname, line, name);
        open_files.push_back(path);
        std::string text = expand(copy(path.c_str()), reinterpret_cast<const char*>(data), gline);
        open_files.pop_back();
        return text;
    }

    // One section of an OVERLAY: its name, its contents in braces, the
    // segments and fill behind them.
    struct OverlaySection {
        std::string name, body, phdrs, fill;
    };

    [[noreturn]] static void overlay_error(const char* fname, const char* text, const char* p, const char* what)
    {
        fatal(182, fname, line_at(text, static_cast<size_t>(p - text)), "OVERLAY", what);
    }

    // Reads a word (a section, region or segment name) at p.
    static std::string word(const char*& p)
    {
        const char* s = p;
        while (is_wordc(*p) && !(p[0] == '/' && p[1] == '*'))
            p++;
        return std::string(s, p);
    }

    // The fill expression behind `=`: a word or a parenthesised expression.
    static std::string fill_expr(const char*& p)
    {
        p = skip_space(p);
        if (*p == '(') {
            const char* e = balanced(p, '(', ')');
            std::string f = e ? std::string(p, e) : std::string();
            p = e ? e : p;
            return f;
        }
        return word(p);
    }

    // OVERLAY [start] : [NOCROSSREFS] [AT (ldaddr)] { sections } [>region]
    // [AT>region] [:phdr...] [=fill], p behind the keyword; appends the
    // output section descriptions it stands for and returns the position
    // behind it.
    const char* overlay(const char* fname, const char* text, const char* p, std::string& out)
    {
        const char* begin = p;
        // The start address, up to the `:` outside parentheses.
        const char* q = p;
        int depth = 0;
        while (*q && !(depth == 0 && *q == ':')) {
            const char* e = skip_literal(q);
            if (e != q) {
                q = e;
                continue;
            }
            if (*q == '(')
                depth++;
            else if (*q == ')')
                depth--;
            else if (*q == '{' || *q == ';' || *q == '}')
                overlay_error(fname, text, q, "`:'");
            q++;
        }
        if (!*q)
            overlay_error(fname, text, q, "`:'");
        std::string start(skip_space(p), q);
        while (!start.empty() && is_blank(start.back()))
            start.pop_back();
        p = skip_space(q + 1);
        bool nocrossrefs = false;
        std::string at;
        for (;;) {
            if (keyword_at(text, p, "NOCROSSREFS")) {
                nocrossrefs = true;
                p = skip_space(p + 11);
            } else if (keyword_at(text, p, "AT") && *skip_space(p + 2) == '(') {
                const char* a = skip_space(p + 2);
                const char* e = balanced(a, '(', ')');
                if (!e)
                    overlay_error(fname, text, a, "`)'");
                at.assign(a, e);
                p = skip_space(e);
            } else {
                break;
            }
        }
        if (*p != '{')
            overlay_error(fname, text, p, "`{'");
        p = skip_space(p + 1);
        std::vector<OverlaySection> secs;
        while (*p != '}') {
            OverlaySection s;
            s.name = word(p);
            if (s.name.empty())
                overlay_error(fname, text, p, "a section name");
            p = skip_space(p);
            if (*p != '{')
                overlay_error(fname, text, p, "`{'");
            const char* e = balanced(p, '{', '}');
            if (!e)
                overlay_error(fname, text, p, "`}'");
            s.body.assign(p, e);
            p = skip_space(e);
            while (*p == ':' || *p == '=') {
                if (*p == ':') {
                    p++;
                    std::string ph = word(p);
                    if (ph.empty())
                        overlay_error(fname, text, p, "a segment name");
                    s.phdrs += " :" + ph;
                } else {
                    p++;
                    s.fill = fill_expr(p);
                    if (s.fill.empty())
                        overlay_error(fname, text, p, "a fill expression");
                }
                p = skip_space(p);
            }
            if (*p == ',')
                p = skip_space(p + 1);
            secs.push_back(s);
            if (!*p)
                overlay_error(fname, text, p, "`}'");
        }
        p++;
        // What follows the braces applies to every section of the overlay.
        std::string region, lregion, phdrs, fill;
        for (;;) {
            const char* t = skip_space(p);
            if (*t == '>') {
                t = skip_space(t + 1);
                region = word(t);
                if (region.empty())
                    overlay_error(fname, text, t, "a region name");
            } else if (keyword_at(text, t, "AT") && *skip_space(t + 2) == '>') {
                t = skip_space(skip_space(t + 2) + 1);
                lregion = word(t);
                if (lregion.empty())
                    overlay_error(fname, text, t, "a region name");
            } else if (*t == ':' && t[1] != ':') {
                t++;
                std::string ph = word(t);
                if (ph.empty())
                    overlay_error(fname, text, t, "a segment name");
                phdrs += " :" + ph;
            } else if (*t == '=' && t[1] != '=') {
                t++;
                fill = fill_expr(t);
                if (fill.empty())
                    overlay_error(fname, text, t, "a fill expression");
            } else if (*t == ',') {
                t++;
            } else {
                break;
            }
            p = t;
        }
        if (secs.empty())
            return p;

        // Every section runs at the address of the first; each is loaded
        // behind the one before it; `.` moves behind the largest.
        int lines = count_lines(begin, p);
        std::string first = secs[0].name;
        std::string largest;
        for (size_t i = 0; i < secs.size(); i++) {
            const OverlaySection& s = secs[i];
            out += " " + s.name;
            if (i == 0) {
                // A parenthesis there would read as the section's type.
                if (!start.empty())
                    out += (start[0] == '(' ? " 0 + " : " ") + start;
            } else {
                out += " ADDR(" + first + ")";
            }
            out += " :";
            if (i == 0) {
                if (!at.empty())
                    out += " AT" + at;
            } else if (lregion.empty()) {
                out += " AT(LOADADDR(" + secs[i - 1].name + ") + SIZEOF(" + secs[i - 1].name + "))";
            }
            // The braces keep their line feeds; the others of the overlay
            // are written behind the last section.
            lines -= count_lines(s.body.data(), s.body.data() + s.body.size());
            out += " " + s.body;
            if (!region.empty())
                out += " >" + region;
            if (!lregion.empty())
                out += " AT>" + lregion;
            out += s.phdrs.empty() ? phdrs : s.phdrs;
            if (!s.fill.empty() || !fill.empty())
                out += " =" + (s.fill.empty() ? fill : s.fill);
            std::string clean;
            for (char c : s.name)
                if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
                    clean += c;
            out += " PROVIDE(__load_start_" + clean + " = LOADADDR(" + s.name + "));";
            out += " PROVIDE(__load_stop_" + clean + " = LOADADDR(" + s.name + ") + SIZEOF(" + s.name + "));";
            largest = i == 0 ? "SIZEOF(" + s.name + ")" : "MAX(" + largest + ", SIZEOF(" + s.name + "))";
        }
        out += " . = ADDR(" + first + ") + " + largest + ";";
        if (nocrossrefs) {
            out += " NOCROSSREFS(";
            for (const OverlaySection& s : secs)
                out += " " + s.name;
            out += ");";
        }
        out.append(static_cast<size_t>(lines > 0 ? lines : 0), '\n');
        return p;
    }

    // The end of the output section description beginning at p (its name):
    // behind its braces and its trailer.
    static const char* end_of_description(const char* p)
    {
        const char* b = strchr(p, '{');
        const char* e = b ? balanced(b, '{', '}') : nullptr;
        if (!e)
            return p + strlen(p);
        for (;;) {
            const char* t = skip_space(e);
            if (*t == '>') {
                t = skip_space(t + 1);
            } else if (keyword_at(t, t, "AT") && *skip_space(t + 2) == '>') {
                t = skip_space(skip_space(t + 2) + 1);
            } else if (*t == ':' && t[1] != ':') {
                t = skip_space(t + 1);
            } else if (*t == '=' && t[1] != '=') {
                t++;
                fill_expr(t);
                e = t;
                continue;
            } else if (*t == ',') {
                e = t + 1;
                continue;
            } else {
                return e;
            }
            word(t);
            e = t;
        }
    }

    // Where the statements of an INSERT go into `deflt`: in front of the
    // description of the output section `name` or behind it; null when its
    // SECTIONS has none.
    static const char* insertion_point(const char* deflt, const std::string& name, bool after)
    {
        const char* p = deflt;
        while (*p && !keyword_at(deflt, p, "SECTIONS")) {
            const char* e = skip_literal(p);
            p = e != p ? e : p + 1;
        }
        if (!*p)
            return nullptr;
        p = skip_space(p + 8);
        if (*p != '{')
            return nullptr;
        p++;
        while (*p && *p != '}') {
            const char* e = skip_literal(p);
            if (e != p) {
                p = e;
                continue;
            }
            if (*p == '{' || *p == '(') {
                e = balanced(p, *p, *p == '{' ? '}' : ')');
                p = e ? e : p + strlen(p);
                continue;
            }
            if (is_wordc(*p)) {
                const char* start = p;
                std::string w = word(p);
                const char* t = skip_space(p);
                if (w == name && *t != '=' && !(t[0] && t[1] == '=' && strchr("+-*/&|", *t)))
                    return after ? end_of_description(start) : start;
                continue;
            }
            p++;
        }
        return nullptr;
    }

    // True when the text holds the command INSERT (outside comments and
    // strings, as a word of its own).
    static bool has_insert(const char* text)
    {
        for (const char* p = text; *p;) {
            const char* e = skip_literal(p);
            if (e != p) {
                p = e;
                continue;
            }
            if (keyword_at(text, p, "INSERT"))
                return true;
            p++;
        }
        return false;
    }

    // A script with INSERT AFTER/BEFORE adds to the built-in script `deflt`
    // instead of replacing it: the output section descriptions written in
    // front of each INSERT go behind or in front of the output section it
    // names; the other statements come in front of the built-in script.
    std::string insert(const char* fname, const char* text, const char* deflt)
    {
        struct Insertion {
            bool after;
            std::string name, body;
            const char* at;
        };
        std::vector<Insertion> inserts;
        std::string front, body;
        const char* p = text;
        while (*p) {
            const char* e = skip_literal(p);
            if (e != p) {
                front.append(p, e);
                p = e;
                continue;
            }
            if (keyword_at(text, p, "SECTIONS") && *skip_space(p + 8) == '{') {
                const char* b = skip_space(p + 8);
                e = balanced(b, '{', '}');
                if (!e) {
                    front.append(p);
                    break;
                }
                body.append(b + 1, e - 1);
                body += ' ';
                p = e;
                continue;
            }
            if (keyword_at(text, p, "INSERT")) {
                int line = line_at(text, static_cast<size_t>(p - text));
                const char* q = skip_space(p + 6);
                bool after = keyword_at(text, q, "AFTER");
                if (!after && !keyword_at(text, q, "BEFORE"))
                    fatal(182, fname, line, "INSERT", "AFTER or BEFORE");
                q = skip_space(q + (after ? 5 : 6));
                std::string name = word(q);
                if (name.empty())
                    fatal(182, fname, line, "INSERT", "an output section name");
                const char* at = deflt ? insertion_point(deflt, name, after) : nullptr;
                if (!at)
                    fatal(185, fname, line, name.c_str());
                inserts.push_back({after, name, body, at});
                body.clear();
                q = skip_space(q);
                if (*q == ';')
                    q++;
                front.append(static_cast<size_t>(count_lines(p, q)), '\n');
                p = q;
                continue;
            }
            if (*p == '{') {
                e = balanced(p, '{', '}');
                e = e ? e : p + strlen(p);
                front.append(p, e);
                p = e;
                continue;
            }
            front += *p++;
        }
        if (!body.empty())
            front += "SECTIONS {" + body + "}";
        // The built-in script with the descriptions at their places, in the
        // order of the text (the same place keeps the order of the INSERTs).
        std::string out = front + "\n";
        const char* d = deflt;
        std::vector<const Insertion*> order;
        for (const Insertion& i : inserts)
            order.push_back(&i);
        for (size_t i = 1; i < order.size(); i++)
            for (size_t j = i; j > 0 && order[j - 1]->at > order[j]->at; j--)
                std::swap(order[j - 1], order[j]);
        for (const Insertion* i : order) {
            out.append(d, i->at);
            out += " " + i->body + " ";
            d = i->at;
        }
        out += d;
        return out;
    }

    // `text` of the file `fname`, expanded; the result begins on line
    // `gline` of the whole text.
    std::string expand(const char* fname, const char* text, int gline)
    {
        std::string out;
        lines.push_back({gline, fname, 1});
        size_t counted = 0; // out's line feeds up to here are in gline
        const char* p = text;
        while (*p) {
            const char* e = skip_literal(p);
            if (e != p) {
                out.append(p, e);
                p = e;
                continue;
            }
            if (keyword_at(text, p, "INCLUDE")) {
                int line = line_at(text, static_cast<size_t>(p - text));
                const char* q = skip_space(p + 7);
                std::string name;
                if (*q == '"') {
                    const char* end = strchr(q + 1, '"');
                    if (end) {
                        name.assign(q + 1, end);
                        q = end + 1;
                    }
                } else {
                    while (*q && !is_blank(*q) && !strchr(";{}(),\"", *q))
                        name += *q++;
                }
                if (name.empty())
                    fatal(182, fname, line, "INCLUDE", "a file name");
                // the file on lines of its own; behind it this file goes on
                gline += count_lines(out.data() + counted, out.data() + out.size()) + 1;
                out += '\n';
                std::string inc = include(fname, line, name.c_str(), gline);
                gline += count_lines(inc.data(), inc.data() + inc.size()) + 1;
                out += inc;
                out += '\n';
                counted = out.size();
                lines.push_back({gline, fname, line + count_lines(p, q)});
                p = q;
                continue;
            }
            if (keyword_at(text, p, "OVERLAY")) {
                // `(OVERLAY)` is a section type, not the statement.
                const char* b = p;
                while (b > text && is_blank(b[-1]))
                    b--;
                if (b == text || b[-1] != '(') {
                    p = overlay(fname, text, p + 7, out);
                    continue;
                }
            }
            if (is_wordc(*p)) {
                while (is_wordc(*p) && !(p[0] == '/' && p[1] == '*'))
                    out += *p++;
                continue;
            }
            out += *p++;
        }
        return out;
    }
};

} // namespace

const char* expand_script(GlobalVars* gv, const char* name, const char* text, const char* deflt)
{
    if (!strstr(text, "INCLUDE") && !strstr(text, "OVERLAY") && !strstr(text, "INSERT"))
        return text;
    Expander x{gv, {name}, {}};
    std::string out = x.expand(name, text, 1);
    std::vector<ScriptLines> lines = std::move(x.lines);
    if (Expander::has_insert(out.c_str())) {
        std::string d = deflt ? x.expand("built-in script", deflt, 1) : std::string();
        out = x.insert(name, out.c_str(), deflt ? d.c_str() : nullptr);
    }
    lex_set_lines(name, std::move(lines));
    return copy(out.c_str());
}
