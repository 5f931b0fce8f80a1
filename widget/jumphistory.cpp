// SPDX-License-Identifier: AGPL-3.0-or-later
#include "jumphistory.h"

namespace {

// Older places than this many jumps back are dropped.
constexpr int kMaxEntries = 100;

// Appends position, first dropping the oldest entry when the stack already holds kMaxEntries, so
// neither stack grows past 100.
void push(QVector<JumpHistory::Position> *stack, const JumpHistory::Position &position)
{
    if (stack->size() >= kMaxEntries)
        stack->removeFirst();
    stack->append(position);
}

} // namespace

void JumpHistory::record(const Position &from)
{
    // A place without a page (-1) is not recorded, and the forward stack then stays as it was.
    if (from.page < 0)
        return;
    push(&m_back, from);
    m_forward.clear();
}

bool JumpHistory::canGoBack() const
{
    return !m_back.isEmpty();
}

bool JumpHistory::canGoForward() const
{
    return !m_forward.isEmpty();
}

// takeLast on an empty QVector is undefined, hence the caller's canGoBack check.
JumpHistory::Position JumpHistory::back(const Position &current)
{
    push(&m_forward, current);
    return m_back.takeLast();
}

JumpHistory::Position JumpHistory::forward(const Position &current)
{
    push(&m_back, current);
    return m_forward.takeLast();
}

void JumpHistory::clear()
{
    m_back.clear();
    m_forward.clear();
}
