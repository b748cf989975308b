/*
 * Reads one typed line into a single-precision variable, testing the text with accept_field after
 * every key. A loop moves between testing, waiting for a key, handling it and redrawing. A refused
 * character is taken off again, and the line is rebuilt from a snapshot of the page taken at the
 * start. Source page, cursor visibility and auto_display are put back at the end, but not when
 * stop_flag ends the call.
 */
#include "console/answer_entry.h"

#include <cassert>
#include <cstdint>
#include <optional>

#include "console/acceptance.h"
#include "console/events.h"
#include "console/key_ring.h"
#include "console/text_screen.h"
#include "platform/sleep.h"

namespace console {

// Only entry 1 is read here; entry 0 is left untouched.
std::array<EntryTarget, 2> entry_targets{};

namespace {

// Characters are appended only while the line is shorter than this; extra ones are dropped without
// echo.
constexpr std::size_t MaxLineBytes = 255;
constexpr int TabStop = 8;
constexpr int PollMs = 10;
constexpr int PictureWaitMs = 1;
// Both codes lie in the range raise_error treats as out of memory, so a failed copy ends the
// process with box #16 or #17.
constexpr std::int32_t EntryCopyFailed = 516;
constexpr std::int32_t ScratchCopyFailed = 517;

constexpr std::uint8_t BellKey = 7;
constexpr std::uint8_t BackspaceKey = 8;
constexpr std::uint8_t TabKey = 9;
constexpr std::uint8_t EnterKey = 13;

// Keys that leave the line as it is: line feed, home, form feed and the
// four cursor moves, which print_text would act on.
constexpr bool is_ignored_key(std::uint8_t key) noexcept
{
    return key == 10 || key == 11 || key == 12 || (key >= 28 && key <= 31);
}

struct SavedCursor {
    std::int16_t column = 1;
    std::int16_t row = 1;
    std::uint8_t held = 0;
};

SavedCursor cursor_of(const text_page& page) noexcept
{
    return SavedCursor{page.cursor_column, page.cursor_row, page.held_cursor};
}

void give_cursor(text_page& page, const SavedCursor& cursor) noexcept
{
    page.cursor_column = cursor.column;
    page.cursor_row = cursor.row;
    page.held_cursor = cursor.held;
}

enum class Step { Test, Wait, Key, Redraw, Finish };

} // namespace

void read_number(std::int32_t target_count, std::uint8_t end_line)
{
    if (error_pending())
        return;
    assert(target_count == 1 && entry_targets[1].type == SinglePrecision && entry_targets[1].place != nullptr);
    (void)target_count;
    float& target = *static_cast<float*>(entry_targets[1].place);

    // Auto display is forced on for the entry; its old value decides the wait at the end.
    const std::int32_t noted_auto_display = auto_display.exchange(1);
    const PageHandle noted_source = source_page();
    set_source(destination_page());

    // The first copy keeps the page as it was before any typing; the second is where each redraw
    // is built.
    const std::optional<PageHandle> entry_screen = copy_page(destination_page());
    if (!entry_screen) {
        raise_error(EntryCopyFailed);
        return;
    }
    const std::optional<PageHandle> scratch_screen = copy_page(destination_page());
    if (!scratch_screen) {
        raise_error(ScratchCopyFailed);
        return;
    }

    // The line starts here; every redraw puts the cursor back to this point before reprinting.
    const SavedCursor saved_cursor = cursor_of(destination());
    const std::uint8_t noted_cursor_visible = destination().cursor_visible;
    destination().cursor_visible = 1;

    int tab_spaces = 0;
    Text typed_text;
    Text accepted_text;
    Text key;
    target = 0.0f;

    Step step = Step::Test;
    while (step != Step::Finish) {
        switch (step) {
        case Step::Test:
            // accept_field rewrites target on every test, so on Enter it holds the value of the
            // last accepted text; empty text is accepted as 0.
            if (accept_field(typed_text, target) == Acceptance::Accepted) {
                accepted_text = typed_text;
                step = Step::Wait;
            } else {
                step = Step::Redraw;
            }
            break;

        case Step::Wait:
            for (;;) {
                if (tab_spaces > 0) {
                    --tab_spaces;
                    key = " ";
                } else {
                    platform::sleep_ms(PollMs);
                    key = take_key();
                }
                // A stop leaves everything as it stands: the process is ending.
                if (stop_flag.load(std::memory_order_acquire) != 0)
                    return;
                // Empty text means no key; longer key texts are skipped.
                if (key.size() == 1)
                    break;
            }
            step = Step::Key;
            break;

        case Step::Key: {
            const auto byte = static_cast<std::uint8_t>(key[0]);
            if (byte == EnterKey) {
                step = Step::Finish;
            } else if (byte == BackspaceKey) {
                step = Step::Redraw;
            } else if (byte == TabKey) {
                // Spaces up to the next multiple of eight: with 3 bytes typed, 5 spaces are fed in
                // as keys.
                tab_spaces = TabStop - static_cast<int>(accepted_text.size() % TabStop);
                step = Step::Test;
            } else if (byte == BellKey) {
                print_text(key, 0);
                step = Step::Test;
            } else if (is_ignored_key(byte)) {
                step = Step::Test;
            } else {
                if (accepted_text.size() < MaxLineBytes) {
                    accepted_text += key;
                    print_text(key, 0);
                    typed_text = accepted_text;
                }
                step = Step::Test;
            }
            break;
        }

        case Step::Redraw: {
            // Backspace on an empty line does nothing.
            if (typed_text.empty()) {
                step = Step::Wait;
                break;
            }
            typed_text.pop_back();
            // The line is rebuilt on the scratch copy and reaches the shown
            // page in one block copy, so a picture never shows it half drawn.
            const PageHandle noted = destination_page();
            copy_cells(*entry_screen, *scratch_screen);
            set_destination(*scratch_screen);
            give_cursor(destination(), saved_cursor);
            for (const char character : typed_text)
                print_text(std::string_view(&character, 1), 0);
            // The cursor after the reprinted text moves to the shown page with the cells.
            const SavedCursor rebuilt = cursor_of(destination());
            set_destination(noted);
            copy_cells(*scratch_screen, noted);
            give_cursor(destination(), rebuilt);
            step = Step::Test;
            break;
        }

        case Step::Finish:
            break;
        }
    }

    if (end_line != 0)
        print_text({}, 1);
    destination().cursor_visible = noted_cursor_visible;
    free_page(*entry_screen);
    free_page(*scratch_screen);
    // When auto display was off before the entry, -1 is stored and the call waits, checking every
    // millisecond, until another thread sets it back to 0.
    if (noted_auto_display == 0) {
        auto_display.store(-1);
        while (auto_display.load() != 0)
            platform::sleep_ms(PictureWaitMs);
    }
    set_source(noted_source);
}

} // namespace console
