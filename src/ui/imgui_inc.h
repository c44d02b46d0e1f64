#pragma once
// Dear ImGui with its internal API and vector operators: the one way the UI modules
// include the toolkit, so every file sees the same configuration. UI thread only.
#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS
#endif
#include <imgui.h>
#include <imgui_internal.h>
