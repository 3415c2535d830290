// The web file service: requests under "/fs/" on the drive's FAT volumes (listing, reading,
// writing, making directories, renaming, deleting), answered on the request's connection.
// Main thread, inside the web server's pass.
#pragma once

#include "ports/zephyr-lm/common-hal/socketpool/Socket.h"
#include "supervisor/shared/web_workflow/request.h"

// Replies to a request whose path begins with "/fs/"; true when auto-reload should follow.
bool web_file_service(socketpool_socket_obj_t *socket, web_request_t *request);

// Decodes %XX escapes in place. False for an escape that is not two hexadecimal digits, or
// that stands for a NUL byte.
bool web_percent_decode(char *text);
// Makes an absolute path canonical in place: repeated '/' and "." parts go, ".." removes the
// part before it. False when ".." would climb above the root.
bool web_normalise_path(char *path);

// Waits for up to len bytes of a request body: the count, or 0 when the peer is gone, has
// failed, or has sent nothing for too long.
int web_receive_body(socketpool_socket_obj_t *socket, uint8_t *buf, uint32_t len);
// Reads and drops n bytes of body (as far as the peer sends them).
void web_discard_body(socketpool_socket_obj_t *socket, uint32_t n);
