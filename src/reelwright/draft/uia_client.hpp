#pragma once
// The few UI Automation client interfaces the export controller calls. This
// machine's mingw-w64 headers declare only the automation ids, not the client
// interfaces, so they are declared here: each in its binary (vtable) order, with
// placeholders for the slots that are never called. Windows only.

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

namespace corvane::reelwright::draft::uia {

// {ff48dba4-60ef-4201-aa87-54103eef594e}
inline constexpr CLSID kClsidAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
// {30cbe57d-d9d0-452a-ab13-7ac5ac4825ee}
inline constexpr IID kIidAutomation = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
// {fb377fbe-8ea6-46d5-9c73-6499642d3059}
inline constexpr IID kIidInvokePattern = {0xfb377fbe, 0x8ea6, 0x46d5, {0x9c, 0x73, 0x64, 0x99, 0x64, 0x2d, 0x30, 0x59}};
// {a94cd8b1-0844-4cd6-9d2d-640537ab39e9}
inline constexpr IID kIidValuePattern = {0xa94cd8b1, 0x0844, 0x4cd6, {0x9d, 0x2d, 0x64, 0x05, 0x37, 0xab, 0x39, 0xe9}};

inline constexpr int kInvokePatternId = 10000;
inline constexpr int kValuePatternId = 10002;
inline constexpr int kBoundingRectanglePropertyId = 30001;
inline constexpr int kControlTypePropertyId = 30003;
inline constexpr int kNamePropertyId = 30005;
inline constexpr int kButtonControlType = 50000;
inline constexpr int kEditControlType = 50004;
inline constexpr int kTreeScopeChildren = 2;
inline constexpr int kTreeScopeDescendants = 4;

struct Condition : IUnknown {};

struct Element;

struct ElementArray : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetElement(int index, Element** element) = 0;
};

struct Element : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_GetRuntimeId() = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirst(int scope, Condition* condition, Element** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAll(int scope, Condition* condition, ElementArray** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_FindFirstBuildCache() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_FindAllBuildCache() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_BuildUpdatedCache() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int property, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_GetCurrentPropertyValueEx() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_GetCachedPropertyValue() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_GetCachedPropertyValueEx() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int pattern, REFIID iid, void** object) = 0;
};

struct Automation : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE unused_CompareElements() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_CompareRuntimeIds() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_GetRootElement() = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window, Element** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_ElementFromPoint() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_GetFocusedElement() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_GetRootElementBuildCache() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_ElementFromHandleBuildCache() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_ElementFromPointBuildCache() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_GetFocusedElementBuildCache() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_CreateTreeWalker() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_get_ControlViewWalker() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_get_ContentViewWalker() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_get_RawViewWalker() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_get_RawViewCondition() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_get_ControlViewCondition() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_get_ContentViewCondition() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_CreateCacheRequest() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(Condition** condition) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_CreateFalseCondition() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(int property, VARIANT value, Condition** condition) = 0;
};

struct InvokePattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};

struct ValuePattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(BSTR value) = 0;
};

// One owner per interface pointer.
template <class T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(const Ptr&) = delete;
  Ptr& operator=(const Ptr&) = delete;
  Ptr(Ptr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ptr& operator=(Ptr&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  ~Ptr() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** out() {
    reset();
    return &p_;
  }
  void** out_void() { return reinterpret_cast<void**>(out()); }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace corvane::reelwright::draft::uia
