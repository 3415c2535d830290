// The disk-access registry: named disks and dispatch to their operations.
#include "os/disk_access.h"

#include <pthread.h>

#include <cstring>

#include "os/errno.h"

namespace {

pthread_mutex_t registry_lock = PTHREAD_MUTEX_INITIALIZER;
// Linked through the records' own next fields: the registry allocates nothing, and a registered
// record must stay alive.
disk_info *disks;  // guarded by registry_lock

// Holds the lock for a scope, so the early returns inside the loops release it too.
struct locked {
    locked() { pthread_mutex_lock(&registry_lock); }
    ~locked() { pthread_mutex_unlock(&registry_lock); }
};

// Records are never freed while registered, so the one found may be used after the lock.
disk_info *find(const char *name) {
    locked guard;
    for (disk_info *d = disks; d != nullptr; d = d->next) {
        if (strcmp(d->name, name) == 0) {
            return d;
        }
    }
    return nullptr;
}

}  // namespace

int disk_access_register(disk_info *disk) {
    if (disk == nullptr || disk->name == nullptr || disk->ops == nullptr) {
        return -EINVAL;
    }
    locked guard;
    for (disk_info *d = disks; d != nullptr; d = d->next) {
        // Linking a record twice would turn the list into a loop, and a second record of the same
        // name would hide the first from find.
        if (d == disk || strcmp(d->name, disk->name) == 0) {
            return -EALREADY;
        }
    }
    disk->next = disks;
    disks = disk;
    return 0;
}

int disk_access_unregister(disk_info *disk) {
    locked guard;
    // link points at the pointer leading to the record, so the head and later records are unlinked
    // alike.
    for (disk_info **link = &disks; *link != nullptr; link = &(*link)->next) {
        if (*link == disk) {
            *link = disk->next;
            disk->next = nullptr;
            return 0;
        }
    }
    // Not registered; a null disk ends here too, since it matches no entry.
    return -EINVAL;
}

int disk_access_init(const char *name) {
    disk_info *d = find(name);
    if (d == nullptr) {
        return -ENODEV;
    }
    // The lock is already released, so a slow operation does not hold up the registry. A disk
    // without init needs no preparation and succeeds.
    return d->ops->init != nullptr ? d->ops->init(d) : 0;
}

int disk_access_status(const char *name) {
    disk_info *d = find(name);
    if (d == nullptr) {
        // An unknown name is answered with a status value, not a negative errno as in the other
        // calls.
        return DISK_STATUS_NOMEDIA;
    }
    return d->ops->status != nullptr ? d->ops->status(d) : DISK_STATUS_OK;
}

int disk_access_read(const char *name, uint8_t *buffer, uint32_t sector, uint32_t count) {
    disk_info *d = find(name);
    if (d == nullptr) {
        return -ENODEV;
    }
    // Unlike init and status, a missing transfer operation is an error, since no data would have
    // moved.
    return d->ops->read != nullptr ? d->ops->read(d, buffer, sector, count) : -ENOTSUP;
}

int disk_access_write(const char *name, const uint8_t *buffer, uint32_t sector, uint32_t count) {
    disk_info *d = find(name);
    if (d == nullptr) {
        return -ENODEV;
    }
    return d->ops->write != nullptr ? d->ops->write(d, buffer, sector, count) : -ENOTSUP;
}

int disk_access_ioctl(const char *name, uint8_t command, void *buffer) {
    disk_info *d = find(name);
    if (d == nullptr) {
        return -ENODEV;
    }
    return d->ops->ioctl != nullptr ? d->ops->ioctl(d, command, buffer) : -ENOTSUP;
}
