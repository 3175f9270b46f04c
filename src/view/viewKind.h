#pragma once
// The kinds of view a workspace can show: one enum for the views, their
// factory and the menus' enabling rules.
namespace tarvik {

enum class ViewKind { OneD, Scatter, Stack, Array, Contour, Multi };

}  // namespace tarvik
