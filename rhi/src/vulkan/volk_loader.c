/* The Vulkan loader entry points, compiled once into the library. The X11 surface entry
   points are loaded too; code that creates such a surface defines the platform macro before
   including the header. */
#define VK_USE_PLATFORM_XLIB_KHR
#define VK_ENABLE_BETA_EXTENSIONS
#include <volk.c>
