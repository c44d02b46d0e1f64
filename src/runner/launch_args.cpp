/*
 * Turns the text of a run step into a program, its arguments and a command line that the started
 * program can split back into the same pieces. split_run_args and split_command_line take text
 * apart, and build_launch_command checks and joins the pieces. build_launch_command_raw appends
 * its text unchanged, except that a batch program goes through split_run_args and
 * build_launch_command. Nothing is kept between calls, and whether a file exists is asked only
 * through the caller's callback.
 */
#include "runner/launch_args.h"

#include <cstddef>

#include "core/utf8.h"

namespace tav {

namespace {

constexpr std::string_view kNoClosingQuotation = "No closing quotation";
constexpr std::string_view kQuoteInFileName = "파일 이름에 큰따옴표를 쓸 수 없습니다";
constexpr std::string_view kBadBatchArgument = "배치 파일에 넘기는 인수에 큰따옴표나 줄바꿈을 쓸 수 없습니다";
constexpr std::string_view kZeroInArgument = "인수에 0 문자를 쓸 수 없습니다";

// ASCII blanks only: other Unicode white space, such as U+3000, stays inside an argument here,
// although split_command_line splits at it.
bool is_arg_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Leading Unicode white space removed; invalid bytes are not white space.
std::string_view trim_unicode_left(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t next = pos;
        const auto cp = utf8_next(s, next);
        // Decoding moves next, not pos, so the character that ends the loop stays in the result.
        if (!cp || !is_unicode_space(*cp)) break;
        pos = next;
    }
    return s.substr(pos);
}

// The batch rules: cmd.exe expands %NAME% even inside quotes, so each percent
// sign is preceded by "%%cd:~,": "%cd:~,%" is an empty substring of the
// current-folder variable, which leaves the percent sign itself standing and
// stops it from pairing with a later one. Everything else is literal inside
// the quotes, and the refused characters are the only ones that could end them.
void append_batch_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        // For example, 50% comes out as "50%%cd:~,%" with its quotes.
        if (c == '%') out.append("%%cd:~,");
        out.push_back(c);
    }
    out.push_back('"');
}

bool holds_any(std::string_view text, std::string_view chars) {
    return text.find_first_of(chars) != std::string_view::npos;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> split_run_args(std::string_view text) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && is_arg_blank(text[i])) ++i;
        if (i >= text.size()) return args;
        const char c = text[i];
        // A quote counts only at the start of an argument: a"b c" gives the two arguments a"b and
        // c".
        if (c == '"' || c == '\'') {
            const std::size_t close = text.find(c, i + 1);
            if (close == std::string_view::npos) return std::unexpected(std::string(kNoClosingQuotation));
            // Two quotes in a row give an empty argument. No blank is needed after the closing
            // quote, so "a"b gives a and b.
            args.emplace_back(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            const std::size_t start = i;
            while (i < text.size() && !is_arg_blank(text[i])) ++i;
            args.emplace_back(text.substr(start, i - start));
        }
    }
}

CommandParts split_command_line(std::string_view cmd,
                                const std::function<bool(std::string_view)>& is_existing_file) {
    const std::string_view t = trim_unicode_left(cmd);
    if (t.empty()) return {};
    // A quoted program is taken without asking whether it exists. With no closing quote the text
    // falls through to the search below, its opening quote included.
    if (t.front() == '"') {
        const std::size_t close = t.find('"', 1);
        if (close != std::string_view::npos) {
            return {std::string(t.substr(1, close - 1)), std::string(trim_unicode_left(t.substr(close + 1)))};
        }
    }
    // With C:\My Tools\a.exe -x, the prefix C:\My is tried first, then C:\My Tools\a.exe; if that
    // one exists, the rest is -x. If neither exists, the remembered first space splits it into
    // C:\My and Tools\a.exe -x.
    std::optional<std::size_t> first_space;
    std::size_t pos = 0;
    while (pos < t.size()) {
        const std::size_t here = pos;
        // The loop has no step of its own, so it depends on utf8_next moving pos forward even when
        // it returns nothing.
        const auto cp = utf8_next(t, pos);
        if (!cp || !is_unicode_space(*cp)) continue;
        if (!first_space) first_space = here;
        const std::string_view before = t.substr(0, here);
        if (is_existing_file(before)) {
            return {std::string(before), std::string(trim_unicode_left(t.substr(here)))};
        }
    }
    if (!first_space) return {std::string(t), {}};
    return {std::string(t.substr(0, *first_space)), std::string(trim_unicode_left(t.substr(*first_space)))};
}

bool is_batch_program(std::string_view program) {
    while (!program.empty() && (program.back() == '.' || program.back() == ' ')) program.remove_suffix(1);
    // The length test keeps the index in range. "run.BAT. " has lost its trailing blank and dot by
    // now, and its last three letters fold to bat.
    if (program.size() < 4 || program[program.size() - 4] != '.') return false;
    std::string ext;
    for (const char c : program.substr(program.size() - 3)) {
        ext.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return ext == "bat" || ext == "cmd";
}

std::string quote_windows_arg(std::string_view arg) {
    const bool quote = arg.empty() || holds_any(arg, " \t");
    std::string out;
    if (quote) out.push_back('"');
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // Backslashes count as escapes only before a quote: double them there.
            if (c == '"') out.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        out.push_back(c);
    }
    if (quote) {
        // Backslashes at the end would escape the closing quote, so they are doubled: "a b\" is
        // written with two. Without quotes around the argument they stay single.
        out.append(backslashes, '\\');
        out.push_back('"');
    }
    return out;
}

std::expected<LaunchCommand, std::string> build_launch_command(std::string_view program,
                                                               const std::vector<std::string>& args) {
    // Both command forms below put the name in quotes without escaping it, so a quote inside would
    // end it early.
    if (holds_any(program, std::string_view("\"", 1))) return std::unexpected(std::string(kQuoteInFileName));
    // The length is given because a plain "\0" literal would make an empty set, which matches
    // nothing. A zero character would cut the command line short, since CreateProcessW reads up to
    // the first one.
    if (holds_any(program, std::string_view("\0", 1))) return std::unexpected(std::string(kZeroInArgument));
    for (const auto& arg : args) {
        if (holds_any(arg, std::string_view("\0", 1))) return std::unexpected(std::string(kZeroInArgument));
    }

    LaunchCommand command;
    command.program = std::string(program);
    if (is_batch_program(program)) {
        if (holds_any(program, "\r\n")) return std::unexpected(std::string(kBadBatchArgument));
        for (const auto& arg : args) {
            if (holds_any(arg, "\"\r\n")) return std::unexpected(std::string(kBadBatchArgument));
        }
        // /d skips AutoRun commands, /e:ON keeps the "%cd:~,%" form working,
        // /v:OFF keeps "!" literal; the outer quotes are the pair that /c
        // strips, leaving the inner ones intact.
        command.via = LaunchVia::CommandInterpreter;
        command.command_line = "cmd.exe /e:ON /v:OFF /d /c \"";
        append_batch_quoted(command.command_line, program);
        for (const auto& arg : args) {
            command.command_line.push_back(' ');
            append_batch_quoted(command.command_line, arg);
        }
        command.command_line.push_back('"');
        return command;
    }

    // The name is quoted even without blanks: start_process passes no separate application name
    // here, so CreateProcessW takes the program from this first token.
    command.command_line = "\"" + std::string(program) + "\"";
    for (const auto& arg : args) {
        command.command_line.push_back(' ');
        command.command_line += quote_windows_arg(arg);
    }
    return command;
}

std::expected<LaunchCommand, std::string> build_launch_command_raw(std::string_view program,
                                                                   std::string_view rest) {
    if (is_batch_program(program)) {
        // The raw text cannot go to the interpreter as it stands, so it is split and each piece is
        // checked and quoted; an unclosed quote becomes an error here.
        auto args = split_run_args(rest);
        if (!args) return std::unexpected(args.error());
        return build_launch_command(program, *args);
    }
    if (holds_any(program, std::string_view("\"", 1))) return std::unexpected(std::string(kQuoteInFileName));
    if (holds_any(program, std::string_view("\0", 1)) || holds_any(rest, std::string_view("\0", 1))) {
        return std::unexpected(std::string(kZeroInArgument));
    }
    LaunchCommand command;
    command.program = std::string(program);
    command.command_line = "\"" + std::string(program) + "\" " + std::string(rest);
    return command;
}

}  // namespace tav
