// Message queues: a ring of fixed-size slots; `used` slots from read_index on are queued.
#include <cstring>

#include "sim/kernel/internal.h"

using simk::lock_guard;

namespace {

// Waits while the queue is in the state `busy` describes; 0, or the error for the time-out.
template <typename Busy>
int wait_while(k_msgq *q, k_timeout_t timeout, Busy busy) {
    if (!busy()) {
        return 0;
    }
    // An immediate refusal is -ENOMSG, while a wait that runs out is -EAGAIN.
    if (K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
        return -ENOMSG;
    }
    // Fixed once, so wake-ups that find the queue still busy do not extend the time-out.
    int64_t deadline = simk::deadline_of(timeout);
    while (busy()) {
        if (deadline != simk::NEVER && k_uptime_ticks() >= deadline) {
            return -EAGAIN;
        }
        simk::wait(&q->wait_q, deadline);
    }
    return 0;
}

// Callers may pass positions past the end and rely on the wrap: with max_msgs 4, read_index 3 and
// used 2, k_msgq_put asks for index 5 and gets slot 1.
char *slot(k_msgq *q, uint32_t index) {
    return q->buffer + static_cast<size_t>(index % q->max_msgs) * q->msg_size;
}

}  // namespace

// The caller provides at least msg_size * max_msgs bytes and keeps them alive while the queue is
// in use. No thread may be waiting on the queue, because its list of waiters is dropped.
void k_msgq_init(k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs) {
    lock_guard guard;
    msgq->buffer = buffer;
    msgq->msg_size = msg_size;
    msgq->max_msgs = max_msgs;
    msgq->used = 0;
    msgq->read_index = 0;
    msgq->wait_q.head = nullptr;
}

int k_msgq_put(k_msgq *msgq, const void *data, k_timeout_t timeout) {
    lock_guard guard;
    int rc = wait_while(msgq, timeout, [&] { return msgq->used == msgq->max_msgs; });
    if (rc == 0) {
        memcpy(slot(msgq, msgq->read_index + msgq->used), data, msgq->msg_size);
        msgq->used++;
        // Senders and receivers share one wait queue, so everyone is woken and re-checks its own
        // condition.
        simk::wake_all(&msgq->wait_q);
    }
    return rc;
}

int k_msgq_get(k_msgq *msgq, void *data, k_timeout_t timeout) {
    lock_guard guard;
    int rc = wait_while(msgq, timeout, [&] { return msgq->used == 0; });
    if (rc == 0) {
        memcpy(data, slot(msgq, msgq->read_index), msgq->msg_size);
        msgq->read_index = (msgq->read_index + 1) % msgq->max_msgs;
        msgq->used--;
        simk::wake_all(&msgq->wait_q);
    }
    return rc;
}

int k_msgq_peek(k_msgq *msgq, void *data) {
    lock_guard guard;
    if (msgq->used == 0) {
        return -ENOMSG;
    }
    memcpy(data, slot(msgq, msgq->read_index), msgq->msg_size);
    return 0;
}

void k_msgq_purge(k_msgq *msgq) {
    lock_guard guard;
    msgq->used = 0;
    msgq->read_index = 0;
    // Blocked senders can now go on; blocked receivers wake too, find the queue empty and sleep
    // until their old deadline.
    simk::wake_all(&msgq->wait_q);
}

uint32_t k_msgq_num_used_get(k_msgq *msgq) {
    lock_guard guard;
    return msgq->used;
}

uint32_t k_msgq_num_free_get(k_msgq *msgq) {
    lock_guard guard;
    return msgq->max_msgs - msgq->used;
}
