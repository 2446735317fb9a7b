/*
 * Tracks who holds the output by an owner name and a lock count, both guarded by one mutex. Nested
 * locks under one name each need their own unlock, and the unlock that brings the count to 0 also
 * clears the name, which frees the output.
 */
#include "audio/AudioOutputDevice.h"

#include <cstdio>

#include "Common.h"

int AudioOutputDevice::getDeviceType()
{
    return 0;
}

bool AudioOutputDevice::isOwner(const std::string& name)
{
    ScopedLock lock(mutex_);
    return owner_ == name;
}

bool AudioOutputDevice::isFree()
{
    ScopedLock lock(mutex_);
    return owner_.empty();
}

int AudioOutputDevice::lock(const std::string& name)
{
    ScopedLock guard(mutex_);
    // A repeat by the current owner passes this test and only raises the count, so two locks by
    // "airplay" need two unlocks.
    if (!owner_.empty() && owner_ != name)
        return -1;
    owner_ = name;
    ++lockCount_;
    fprintf(stderr, "audio device lock counter:%u\r\n", lockCount_);
    return 0;
}

int AudioOutputDevice::unlock(const std::string& name)
{
    ScopedLock guard(mutex_);
    if (owner_.empty() || owner_ != name)
        return -1;
    if (lockCount_ > 0)
        --lockCount_;
    fprintf(stderr, "audio device lock counter:%u\r\n", lockCount_);
    if (lockCount_ == 0)
        owner_.clear();
    return 0;
}

std::string AudioOutputDevice::getOwner()
{
    ScopedLock lock(mutex_);
    return owner_;
}

uint32_t AudioOutputDevice::getLockCount()
{
    ScopedLock lock(mutex_);
    return lockCount_;
}

std::string AudioOutputDevice::getName()
{
    ScopedLock lock(mutex_);
    return name_;
}

void AudioOutputDevice::setName(const std::string& name)
{
    ScopedLock lock(mutex_);
    name_ = name;
}
