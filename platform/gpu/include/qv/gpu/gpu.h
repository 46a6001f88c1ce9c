// The whole GPU stand-in.
#pragma once

#include "qv/gpu/blit_command_encoder.h"
#include "qv/gpu/buffer.h"
#include "qv/gpu/command_buffer.h"
#include "qv/gpu/command_queue.h"
#include "qv/gpu/compute_command_encoder.h"
#include "qv/gpu/device.h"
#include "qv/gpu/host_time.h"
#include "qv/gpu/kernel.h"
#include "qv/gpu/library.h"
#include "qv/gpu/object.h"
#include "qv/gpu/pixel_format.h"
#include "qv/gpu/shared_event.h"
#include "qv/gpu/size.h"
#include "qv/gpu/texture.h"
#include "qv/gpu/texture_descriptor.h"
