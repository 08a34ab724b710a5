// What the live player draws with Dear ImGui over the picture: the toolkit's visible windows
// (the plug-in's settings window) with their controls, the list of shortcuts and the player's
// notices. The toolkit keeps the windows and their controls; this draws them as they are each
// frame and sends every click back through the platform, so the plug-in's own handler decides
// what a click does. ImGui's triangles go to the window's SDL renderer, whichever it is (a
// GPU's, or SDL's own software renderer).
//
// The pointer reaches ImGui from SDL's events, not through ImGui's SDL back end. That back end
// (1.86, as Debian ships it) does not use the motion events: each frame it asks for the
// pointer's place on the whole screen (SDL_GetGlobalMouseState) less the window's place. With
// XInput2, SDL answers that from a copy refreshed only by XInput2's raw motion events, which a
// pointer warp (xdotool's moves, remote desktops, accessibility tools) does not make: hover and
// drags then saw a pointer standing still. With a window manager the window's place has its
// frame in it as well. The events carry the place in the window itself, whatever moved the
// pointer, and the X server keeps sending them to the window while a button is held (its
// implicit grab), so a drag past the edge goes on too.
#include "sdl/sdl_p.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace lumetra {

Overlay::Overlay(SDL_Window* window, SDL_Renderer* renderer, bool captureMode)
    : window_(window), renderer_(renderer), captureMode_(captureMode) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Nothing is saved between runs: no imgui.ini, no log file.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.BackendRendererName = "lumetra_sdl_renderer";
  // Indices are 16 bits; a long draw list goes on at a vertex offset, which render() honours.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  ImGui::StyleColorsDark();
  ImGui::GetStyle().WindowRounding = 4.0f;
  io.BackendPlatformName = "lumetra_sdl_events";
  // The font atlas: ImGui's glyphs as an RGBA texture, blended over the picture.
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  font_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
  if (!font_ || SDL_UpdateTexture(font_, nullptr, pixels, width * 4) != 0) {
    if (font_) SDL_DestroyTexture(font_);
    ImGui::DestroyContext();
    throw HostError(std::string("cannot make the settings window's font: ") + SDL_GetError());
  }
  SDL_SetTextureBlendMode(font_, SDL_BLENDMODE_BLEND);
  io.Fonts->SetTexID(static_cast<ImTextureID>(font_));
  const char* trace = std::getenv("LUMETRA_TRACE_OVERLAY");
  trace_ = trace && *trace && *trace != '0';
}

Overlay::~Overlay() {
  ImGui::DestroyContext();
  SDL_DestroyTexture(font_);
}

bool Overlay::processEvent(const SDL_Event& event) {
  const bool wanted = ImGui::GetIO().WantCaptureMouse;
  switch (event.type) {
    case SDL_MOUSEMOTION:
      pointer_ = ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
      return wanted;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      pointer_ = ImVec2(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
      const int b = event.button.button == SDL_BUTTON_LEFT     ? 0
                    : event.button.button == SDL_BUTTON_RIGHT  ? 1
                    : event.button.button == SDL_BUTTON_MIDDLE ? 2
                                                               : -1;
      if (b < 0) return wanted;
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      held_[b] = down;
      // A press is shown to ImGui for at least one picture, even when the release came
      // before it: a click shorter than a picture still clicks.
      if (down) pressed_[b] = true;
      return wanted;
    }
    case SDL_MOUSEWHEEL: wheel_ += static_cast<float>(event.wheel.y); return wanted;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_LEAVE && !held_[0] && !held_[1] && !held_[2])
        pointer_ = ImVec2(-FLT_MAX, -FLT_MAX);
      return false;
    default: return false;
  }
}

std::optional<double> Overlay::barHit(int x, int y) const {
  if (!barShown_ || x < barLeft_ || x > barRight_ || y < barTop_ || y > barBottom_ || barRight_ <= barLeft_)
    return std::nullopt;
  return static_cast<double>(x - barLeft_) / (barRight_ - barLeft_);
}

bool Overlay::wantsPicture() const {
  for (int b = 0; b < 3; ++b)
    if (shownDown_[b] && !held_[b]) return true;
  return false;
}

void Overlay::draw(const LiveStatus& status, int viewWidth, int viewHeight) {
  ImGuiIO& io = ImGui::GetIO();
  const Uint64 now = SDL_GetPerformanceCounter();
  io.DeltaTime =
      last_ ? std::max(static_cast<float>(static_cast<double>(now - last_) / SDL_GetPerformanceFrequency()), 1e-4f)
            : 1.0f / 60;
  last_ = now;
  io.MousePos = pointer_;
  for (int b = 0; b < 3; ++b) {
    shownDown_[b] = held_[b] || pressed_[b];
    io.MouseDown[b] = shownDown_[b];
    pressed_[b] = false;
  }
  io.MouseWheel = wheel_;
  wheel_ = 0;
  // ImGui works in the window's units, laid out on the size the window really has (viewWidth
  // x viewHeight); the renderer's output may have more pixels (a HiDPI display), and the
  // triangles are scaled to them.
  int windowW = 0, windowH = 0, pixelsW = 0, pixelsH = 0;
  SDL_GetWindowSize(window_, &windowW, &windowH);
  SDL_GetRendererOutputSize(renderer_, &pixelsW, &pixelsH);
  if (windowW > 0 && windowH > 0 && viewWidth > 0 && viewHeight > 0) {
    io.DisplaySize = ImVec2(static_cast<float>(viewWidth), static_cast<float>(viewHeight));
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(pixelsW) / windowW, static_cast<float>(pixelsH) / windowH);
  }
  ImGui::NewFrame();
  drawToolkitWindows();
  if (status.help) drawHelp();
  ImDrawList* front = ImGui::GetForegroundDrawList();
  if (trace_ && status.notice != tracedNotice_) {
    tracedNotice_ = status.notice;
    if (!status.notice.empty()) std::fprintf(stderr, "lumetra: notice \"%s\"\n", status.notice.c_str());
  }
  float noticeY = io.DisplaySize.y - ImGui::GetTextLineHeight() - 12;
  barShown_ = status.bar;
  if (status.bar) noticeY = drawBar(status) - ImGui::GetTextLineHeight() - 8;
  if (!status.notice.empty()) {
    const ImVec2 at(12, noticeY);
    front->AddText(ImVec2(at.x + 1, at.y + 1), IM_COL32(0, 0, 0, 255), status.notice.c_str());
    front->AddText(at, IM_COL32(235, 235, 235, 255), status.notice.c_str());
  }
  if (!status.stats.empty()) {
    front->AddText(ImVec2(13, 13), IM_COL32(0, 0, 0, 255), status.stats.c_str());
    front->AddText(ImVec2(12, 12), IM_COL32(255, 255, 120, 255), status.stats.c_str());
  }
  ImGui::Render();
  render(ImGui::GetDrawData());

  // The hits go out after the frame: a handler may hide the window being drawn. What a check
  // box holds after its hit is handed on, so the player can say what changed.
  for (const auto& [control, number] : clicks_) {
    LumetraClickControl(static_cast<ControlRef>(control));
    hits_.push_back({number, GetControlValue(static_cast<ControlRef>(control))});
  }
  clicks_.clear();
}

std::vector<std::pair<int, int>> Overlay::takeHits() {
  std::vector<std::pair<int, int>> out;
  out.swap(hits_);
  return out;
}

// The position bar along the bottom: the track's name with the time played and its length
// above a thin bar that fills as it plays. A click anywhere on the bar's band seeks there.
// Answers the top of what it drew.
float Overlay::drawBar(const LiveStatus& status) {
  const ImGuiIO& io = ImGui::GetIO();
  ImDrawList* front = ImGui::GetForegroundDrawList();
  const float left = 12, right = io.DisplaySize.x - 12, barY = io.DisplaySize.y - 18;
  const float textY = barY - ImGui::GetTextLineHeight() - 8;
  front->AddRectFilled(ImVec2(0, textY - 6), ImVec2(io.DisplaySize.x, io.DisplaySize.y), IM_COL32(0, 0, 0, 150));
  // Drawn every picture while the bar shows, so written into a buffer on the stack rather than
  // built up on the heap (the clock texts fit in std::string's own small buffer). A name longer
  // than the buffer is cut; it would not fit the window anyway.
  char text[512];
  const char* track = status.track ? status.track->c_str() : "";
  if (status.total > 0)
    std::snprintf(text, sizeof text, "%s / %s   %s", clockText(status.elapsed).c_str(), clockText(status.total).c_str(),
                  track);
  else std::snprintf(text, sizeof text, "%s   %s", clockText(status.elapsed).c_str(), track);
  front->AddText(ImVec2(left, textY), IM_COL32(235, 235, 235, 255), text);
  front->AddRectFilled(ImVec2(left, barY), ImVec2(right, barY + 6), IM_COL32(90, 90, 90, 255), 3.0f);
  if (status.total > 0) {
    const float done = std::clamp(static_cast<float>(status.elapsed / status.total), 0.0f, 1.0f);
    front->AddRectFilled(ImVec2(left, barY), ImVec2(left + (right - left) * done, barY + 6),
                         IM_COL32(80, 200, 120, 255), 3.0f);
  }
  barShown_ = status.total > 0;
  barLeft_ = static_cast<int>(left);
  barRight_ = static_cast<int>(right);
  barTop_ = static_cast<int>(barY - 8);
  barBottom_ = static_cast<int>(io.DisplaySize.y);
  if (trace_) {
    char line[160];
    std::snprintf(line, sizeof line, "lumetra: bar at %d %d size %d %d", barLeft_, barTop_, barRight_ - barLeft_,
                  barBottom_ - barTop_);
    traceOnce(line);
  }
  return textY - 6;
}

// ImGui's draw lists as SDL geometry: each command is a run of indexed triangles with one
// texture (the font atlas) and one clip rectangle, both in the window's units, which the
// renderer's scale turns into pixels.
void Overlay::render(const ImDrawData* data) {
  if (!data || data->CmdListsCount == 0) return;
  const ImVec2 scale = data->FramebufferScale;
  SDL_RenderSetScale(renderer_, scale.x, scale.y);
  const ImVec2 origin = data->DisplayPos;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    const ImDrawVert* vertices = list->VtxBuffer.Data;
    const ImDrawIdx* indices = list->IdxBuffer.Data;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
        continue;
      }
      const float left = std::max(cmd.ClipRect.x - origin.x, 0.0f), top = std::max(cmd.ClipRect.y - origin.y, 0.0f);
      const float right = cmd.ClipRect.z - origin.x, bottom = cmd.ClipRect.w - origin.y;
      if (right <= left || bottom <= top) continue;
      const SDL_Rect clip{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                          static_cast<int>(bottom - top)};
      SDL_RenderSetClipRect(renderer_, &clip);
      const ImDrawVert* first = vertices + cmd.VtxOffset;
      SDL_RenderGeometryRaw(renderer_, static_cast<SDL_Texture*>(cmd.GetTexID()), &first->pos.x, sizeof(ImDrawVert),
                            reinterpret_cast<const SDL_Color*>(&first->col), sizeof(ImDrawVert), &first->uv.x,
                            sizeof(ImDrawVert), list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset),
                            indices + cmd.IdxOffset, static_cast<int>(cmd.ElemCount), sizeof(ImDrawIdx));
    }
  }
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_RenderSetScale(renderer_, 1.0f, 1.0f);
}

// Each visible window at its own size, first placed in the middle of the picture and then
// where the user drags it; its controls at their frames, in the window's coordinates below
// the title bar. The window has no close box of its own: closing is the plug-in's business,
// through the control it made for that.
void Overlay::drawToolkitWindows() {
  const ItemCount count = LumetraCountVisibleWindows();
  const ImGuiIO& io = ImGui::GetIO();
  for (ItemCount i = 0; i < count; ++i) {
    LumetraWindowInfo info{};
    if (LumetraGetVisibleWindow(i, &info) != noErr) continue;
    const float titleBar = ImGui::GetFrameHeight();
    const ImVec2 size(static_cast<float>(info.width), static_cast<float>(info.height) + titleBar);
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    char id[320];
    std::snprintf(id, sizeof id, "%s###toolkit%p", info.title && *info.title ? info.title : " ",
                  static_cast<void*>(info.window));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const bool open =
        ImGui::Begin(id, nullptr,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    if (open) {
      const ImVec2 origin = ImGui::GetWindowPos();
      if (trace_) {
        char line[320];
        std::snprintf(line, sizeof line, "lumetra: window \"%s\" at %d %d size %d %d", info.title ? info.title : "",
                      static_cast<int>(origin.x), static_cast<int>(origin.y), static_cast<int>(size.x),
                      static_cast<int>(size.y));
        traceOnce(line);
      }
      for (ItemCount j = 0; j < info.controlCount; ++j) {
        LumetraControlInfo c{};
        if (LumetraGetWindowControl(info.window, j, &c) != noErr) continue;
        const ImVec2 at(c.frame.left, titleBar + c.frame.top);
        const ImVec2 extent(static_cast<float>(c.frame.right - c.frame.left),
                            static_cast<float>(c.frame.bottom - c.frame.top));
        ImGui::SetCursorPos(at);
        ImGui::PushID(static_cast<void*>(c.control));
        bool hit = false;
        if (c.kind == kLumetraCheckBoxControl) {
          bool on = c.value != 0;
          hit = ImGui::Checkbox(c.title ? c.title : "", &on);
        } else {
          hit = ImGui::Button(c.title ? c.title : "", extent);
        }
        ImGui::PopID();
        if (hit) clicks_.emplace_back(static_cast<void*>(c.control), static_cast<int>(c.id.id));
        if (trace_) {
          // For the tests that click through a real window: where each control is, in the
          // window's coordinates, printed once for each place it is drawn at.
          char line[256];
          std::snprintf(line, sizeof line, "lumetra: control '%c%c%c%c' %d \"%s\" at %d %d size %d %d",
                        static_cast<char>(c.id.signature >> 24), static_cast<char>(c.id.signature >> 16),
                        static_cast<char>(c.id.signature >> 8), static_cast<char>(c.id.signature),
                        static_cast<int>(c.id.id), c.title ? c.title : "", static_cast<int>(origin.x + at.x),
                        static_cast<int>(origin.y + at.y), static_cast<int>(extent.x), static_cast<int>(extent.y));
          traceOnce(line);
        }
      }
    }
    ImGui::End();
  }
}

// For the tests that work a real window: each line once, the first time it is drawn.
void Overlay::traceOnce(const std::string& line) {
  if (std::find(traced_.begin(), traced_.end(), line) != traced_.end()) return;
  traced_.push_back(line);
  std::fprintf(stderr, "%s\n", line.c_str());
}

void Overlay::drawHelp() {
  struct Row {
    const char* keys;
    const char* what;
  };
  // The same keys as the README's table and `lumetra play --help`.
  static constexpr Row kPlay[] = {
      {"Space", "pause, resume (play again when stopped)"},
      {"Left, Right", "back, forward 5 seconds"},
      {"Up, Down", "previous, next track"},
      {"S", "stop"},
      {"I, moving the mouse", "the position bar (click it to seek)"},
      {"9, 0 (or -, +)", "volume down, up"},
      {"M", "mute"},
      {"R", "repeat the list"},
      {",", "the visualizer's settings"},
      {"C, F", "the visualizer's colour and flash modes"},
      {"F11, double click", "fullscreen"},
      {"H, ?", "this list"},
      {"Q, Escape", "quit"},
  };
  static constexpr Row kCapture[] = {
      {"Space", "pause, resume"},
      {",", "the visualizer's settings"},
      {"C, F", "the visualizer's colour and flash modes"},
      {"F11, double click", "fullscreen"},
      {"H, ?", "this list"},
      {"Q, Escape", "quit"},
  };
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - 16, 16), ImGuiCond_Always, ImVec2(1, 0));
  ImGui::SetNextWindowBgAlpha(0.8f);
  ImGui::Begin("Keys", nullptr,
               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse);
  if (ImGui::BeginTable("keys", 2)) {
    const auto rows = captureMode_ ? std::span<const Row>(kCapture) : std::span<const Row>(kPlay);
    for (const Row& r : rows) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(r.keys);
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(r.what);
    }
    ImGui::EndTable();
  }
  ImGui::End();
}

}  // namespace lumetra
