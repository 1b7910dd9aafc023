/*
 * Drives the OLE thread from the test's thread, both through its services and directly, and checks
 * where calls run, how failures come back and what remains on the clipboard after a stop. The
 * hand-made data objects count references, which shows when the OLE clipboard takes an object and
 * when it lets go. Setting an object does not wait for the OLE thread to handle it, so the tests
 * follow it with an empty run() or a stop() before they look at the effect.
 */
#include "vintrop/services/ole_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/base/thread.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/services_impl.hpp"

namespace {

// Returns an empty string when the clipboard holds no text, and a marker when it could not be
// opened, so a failed open is not mistaken for an empty clipboard.
std::u16string clipboard_text() {
  std::u16string text;
  if (!OpenClipboard(nullptr)) return u"<not opened>";
  if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
    // Copied while the memory is locked and the clipboard open, since the handle belongs to the
    // clipboard and not to the caller.
    text = static_cast<const char16_t*>(GlobalLock(mem));
    GlobalUnlock(mem);
  }
  CloseClipboard();
  return text;
}

// A data object offering one text; counts its references.
class text_object final : public IDataObject {
 public:
  explicit text_object(std::u16string text) : text_(std::move(text)) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Does not delete at zero: the objects live on the test's stack, and the count is there to be
  // read.
  ULONG Release() override { return --refs; }
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format->cfFormat != CF_UNICODETEXT) return DV_E_FORMATETC;
    // The extra character is the terminator that CF_UNICODETEXT requires; "late" takes (4 + 1) * 2
    // = 10 bytes.
    const SIZE_T bytes = (text_.size() + 1) * sizeof(char16_t);
    medium->tymed = TYMED_HGLOBAL;
    // Clipboard memory has to be movable, hence the lock around the copy.
    medium->hGlobal = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(medium->hGlobal), text_.c_str(), bytes);
    GlobalUnlock(medium->hGlobal);
    return S_OK;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* f) override {
    return f->cfFormat == CF_UNICODETEXT ? S_OK : DV_E_FORMATETC;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
  // Starts at 1 for the test's own reference, so 1 means that nobody else holds the object. Atomic
  // because the OLE thread counts as well.
  std::atomic<ULONG> refs{1};

 private:
  std::u16string text_;
};

// The fixture has the same name as the class under test, so that class is written with its
// namespace. `thread` is declared after `services` and is thus destroyed first, which stops a
// running thread while the services still exist.
class ole_thread : public ::testing::Test {
 protected:
  vorn::com::details::value_on_stack<vorn::services::ServicesImpl> services;
  vintrop::ole_thread thread;
};

TEST_F(ole_thread, CallsRunOnTheOleThreadAndReturnAfterwardsThroughTheService) {
  thread.start(services);
  ASSERT_NE(thread.thread_id(), 0u);  // the queue exists before the services answer
  DWORD ran_on = 0;
  // The request is the address of this function object, and the lambda writes to a local. Both are
  // sound because the service returns only after the call has run.
  std::function<void()> call = [&] { ran_on = GetCurrentThreadId(); };
  bool taken = false;
  services.query_service(vintrop::run_on_ole_thread_id, &call, &taken);
  EXPECT_TRUE(taken);
  EXPECT_EQ(ran_on, thread.thread_id());
  EXPECT_NE(ran_on, GetCurrentThreadId());
}

TEST_F(ole_thread, AThrowingOrEmptyCallFailsItsCallerAndTheThreadGoesOn) {
  thread.start(services);
  EXPECT_THROW(thread.run([] { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_THROW(thread.run(std::function<void()>{}), std::bad_function_call);
  int runs = 0;
  // A further call succeeds, so neither failure above ended the thread's loop.
  EXPECT_TRUE(thread.run([&] { ++runs; }));
  EXPECT_EQ(runs, 1);
}

TEST_F(ole_thread, RequestsAfterTheStopAreAnsweredAtOnce) {
  thread.start(services);
  thread.stop();
  EXPECT_FALSE(thread.running());
  int runs = 0;
  std::function<void()> call = [&] { ++runs; };
  // Starts as true, so the false checked below must have been written by the service, which still
  // answers after the stop.
  bool taken = true;
  services.query_service(vintrop::run_on_ole_thread_id, &call, &taken);  // does not wait for ever
  EXPECT_FALSE(taken);
  EXPECT_EQ(runs, 0);
  text_object data(u"late");
  EXPECT_FALSE(thread.set_clipboard_object(&data));
  EXPECT_EQ(data.refs.load(), 1u);  // the reference meant for the thread is given back
}

TEST_F(ole_thread, ClipboardTextAndObjectsStayAfterTheThreadEnds) {
  thread.start(services);
  std::u16string_view text = u"copied ✓";
  bool taken = false;
  services.query_service(vintrop::set_clipboard_text_id, &text, &taken);
  EXPECT_TRUE(taken);
  EXPECT_EQ(clipboard_text(), u"copied ✓");

  text_object data(u"from an object");
  // The cast passes the IDataObject pointer itself, which is the request type this service
  // expects.
  services.query_service(vintrop::set_clipboard_object_id, static_cast<IDataObject*>(&data), &taken);
  EXPECT_TRUE(thread.run([] {}));  // the object's message was handled before this call
  EXPECT_EQ(clipboard_text(), u"from an object");
  // S_OK means that the clipboard still refers to the live object, not to a flushed copy of its
  // data.
  EXPECT_EQ(OleIsCurrentClipboard(&data), S_OK);
  EXPECT_EQ(data.refs.load(), 2u);  // held by the OLE clipboard

  thread.stop();
  EXPECT_EQ(data.refs.load(), 1u);  // flushed: let go, its text stays
  EXPECT_EQ(OleIsCurrentClipboard(&data), S_FALSE);
  EXPECT_EQ(clipboard_text(), u"from an object");
}

// A data object that, when the OLE thread takes a reference, asks a window of the stopping
// thread something with a sent message (as the window system's input routing does).
class asking_object final : public IDataObject {
 public:
  explicit asking_object(HWND window) : window_(window), owner_(GetCurrentThreadId()) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override {
    // On a foreign thread this blocks until the thread that owns the window answers. On the
    // creating thread the question is skipped, so an answer can only stem from another thread's
    // AddRef.
    if (GetCurrentThreadId() != owner_) answer = SendMessageW(window_, WM_USER, 0, 0);
    return ++refs;
  }
  ULONG Release() override { return --refs; }
  // Offers no format at all; this object exists for the question in AddRef, not for its data.
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
  std::atomic<ULONG> refs{1};
  // Starts at 0, so a 42 proves that the sent message was answered.
  std::atomic<LRESULT> answer{0};

 private:
  HWND window_;
  DWORD owner_;
};

LRESULT answering_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  // The default procedure returns 0 for WM_USER, so 42 can only come from here.
  return message == WM_USER ? 42 : DefWindowProcW(hwnd, message, wparam, lparam);
}

// If stop() merely joined, the two threads would wait for each other: the OLE thread inside
// SendMessageW for this thread's window, and this thread for the OLE thread to end. The test
// passes only when stop() lets sent messages in while it waits.
TEST_F(ole_thread, StopAnswersMessagesTheThreadSendsToTheStoppingThread) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = &answering_procedure;
  cls.lpszClassName = u"OleThreadTestAnswering";
  RegisterClassExW(&cls);
  HWND window = CreateWindowExW(0, u"OleThreadTestAnswering", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  asking_object data(window);
  thread.start(services);
  EXPECT_TRUE(thread.set_clipboard_object(&data));
  thread.stop();  // the OLE thread is still asking while this one waits for it
  EXPECT_EQ(data.answer.load(), 42);
  // Destroyed only after the stop, because the OLE thread may still be asking the window until
  // then.
  DestroyWindow(window);
}

TEST_F(ole_thread, ANullObjectEmptiesTheClipboard) {
  thread.start(services);
  text_object data(u"something");
  ASSERT_TRUE(thread.set_clipboard_object(&data));
  ASSERT_TRUE(thread.set_clipboard_object(nullptr));
  // An empty call serves as a barrier: requests are handled in order, so both objects have been
  // dealt with when it returns.
  EXPECT_TRUE(thread.run([] {}));
  // Empty and not the marker text: the clipboard could be opened and held no text.
  EXPECT_EQ(clipboard_text(), u"");
  EXPECT_EQ(OleIsCurrentClipboard(&data), S_FALSE);
  // Back to the test's own reference, so replacing the object with null released it without a
  // stop.
  EXPECT_EQ(data.refs.load(), 1u);
}

}  // namespace
