// support.h: what the unit tests share: a fresh console, rows read back as
// text, and a recorder that answers message boxes.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/events.h"
#include "console/key_ring.h"
#include "console/text_screen.h"
#include "platform/message_box.h"

namespace test_support {

// The characters of a row of page 0, trailing blanks trimmed.
inline std::string row_text(int row, console::PageHandle handle = 0)
{
    const console::text_page& page = *console::page(handle);
    std::string text;
    for (int column = 1; column <= page.width; ++column)
        text += static_cast<char>(console::cell_character(console::read_cell(page, console::cell_index(page, column, row))));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

inline std::uint8_t attribute_at(int column, int row, console::PageHandle handle = 0)
{
    const console::text_page& page = *console::page(handle);
    return console::cell_attribute_of(console::read_cell(page, console::cell_index(page, column, row)));
}

// Ends a child process of a death test with what went wrong.
[[noreturn]] inline void fail(const std::string& what)
{
    std::fprintf(stderr, "child: %s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// In a child process: waits for a condition, or fails naming it.
template <class Condition>
void wait_until(Condition condition, const std::string& what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            fail("timed out waiting for " + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The screen as it stands after start-up, with every flag clear.
inline void fresh_console()
{
    console::reset_flags();
    console::set_up_text_mode();
    console::reset_key_ring();
}

// Records every box and answers it from a queue (Yes when the queue is empty
// and the box asks Yes or No, Ok otherwise). Restores the real box when done.
class BoxRecorder {
public:
    BoxRecorder()
    {
        m_previous = platform::set_message_box_handler([this](const platform::BoxRequest& request) {
            std::lock_guard lock(m_mutex);
            m_boxes.push_back(request);
            if (!m_answers.empty()) {
                auto answer = m_answers.front();
                m_answers.pop_front();
                return answer;
            }
            return request.buttons == platform::BoxButtons::YesNo ? platform::BoxAnswer::Yes : platform::BoxAnswer::Ok;
        });
    }
    ~BoxRecorder() { platform::set_message_box_handler(m_previous); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    void answer_next(platform::BoxAnswer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(answer);
    }
    std::vector<platform::BoxRequest> boxes() const
    {
        std::lock_guard lock(m_mutex);
        return m_boxes;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<platform::BoxRequest> m_boxes;
    std::deque<platform::BoxAnswer> m_answers;
    platform::MessageBoxHandler m_previous;
};

} // namespace test_support
