#include "ui/crash/stack_symbols.h"

#include <cxxabi.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::string Demangle(const char* Name) {
  int Status = 0;
  std::unique_ptr<char, void (*)(void*)> Plain(abi::__cxa_demangle(Name, nullptr, nullptr, &Status), std::free);
  return Status == 0 && Plain ? std::string(Plain.get()) : std::string(Name);
}

std::string BaseName(const char* Path) {
  if (Path == nullptr) return {};
  std::string S(Path);
  const size_t Slash = S.rfind('/');
  return Slash == std::string::npos ? S : S.substr(Slash + 1);
}

// libdw finds an address's compilation unit through the .debug_aranges table, which clang
// does not write unless asked: without it the lookup answers "address out of range". The
// fallback walks the module's units and asks each whether it holds the address.
void LookUpSourceLine(Dwfl_Module* Module, Dwarf_Addr At, TStackFrame& F) {
  int LineNumber = 0;
  if (Dwfl_Line* Line = dwfl_module_getsrc(Module, At)) {
    if (const char* Source = dwfl_lineinfo(Line, nullptr, &LineNumber, nullptr, nullptr, nullptr)) {
      F.File = Source;
      F.Line = LineNumber;
    }
    return;
  }
  Dwarf_Addr Bias = 0;
  for (Dwarf_Die* Unit = dwfl_module_nextcu(Module, nullptr, &Bias); Unit != nullptr;
       Unit = dwfl_module_nextcu(Module, Unit, &Bias)) {
    if (dwarf_haspc(Unit, At - Bias) <= 0) continue;
    if (Dwarf_Line* Line = dwarf_getsrc_die(Unit, At - Bias)) {
      const char* Source = dwarf_linesrc(Line, nullptr, nullptr);
      if (Source != nullptr && dwarf_lineno(Line, &LineNumber) == 0) {
        F.File = Source;
        F.Line = LineNumber;
      }
    }
    return;
  }
}

}  // namespace

std::vector<TStackFrame> SymboliseStack(void* const* Frames, int Count) {
  std::vector<TStackFrame> Stack;
  static char* DebugInfoPath = nullptr;
  const Dwfl_Callbacks Callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr, &DebugInfoPath};
  Dwfl* Session = dwfl_begin(&Callbacks);
  if (Session != nullptr) {
    if (dwfl_linux_proc_report(Session, getpid()) != 0 || dwfl_report_end(Session, nullptr, nullptr) != 0) {
      dwfl_end(Session);
      Session = nullptr;
    }
  }
  for (int i = 0; i < Count; ++i) {
    TStackFrame F;
    F.Address = reinterpret_cast<uintptr_t>(Frames[i]);
    if (Session != nullptr) {
      // Every frame, the throwing one too, is a return address, which points after its
      // call. The call itself is one byte before: after a call that never returns, as the
      // one to __cxa_throw, the return address may already lie in the next function.
      const Dwarf_Addr At = F.Address - 1;
      if (Dwfl_Module* Module = dwfl_addrmodule(Session, At)) {
        const char* MainFile = nullptr;
        const char* Name = dwfl_module_info(Module, nullptr, nullptr, nullptr, nullptr, nullptr, &MainFile, nullptr);
        F.Module = BaseName(MainFile != nullptr ? MainFile : Name);
        if (const char* Symbol = dwfl_module_addrname(Module, At)) F.Function = Demangle(Symbol);
        LookUpSourceLine(Module, At, F);
      }
    }
    Stack.push_back(std::move(F));
  }
  if (Session != nullptr) dwfl_end(Session);
  return Stack;
}

std::string FormatStack(const std::vector<TStackFrame>& Stack) {
  std::string Text;
  char Address[32];
  for (const TStackFrame& F : Stack) {
    std::snprintf(Address, sizeof Address, "[%016" PRIxPTR "] ", F.Address);
    Text += Address;
    Text += F.Module.empty() ? "?" : F.Module;
    Text += "  ";
    Text += F.Function.empty() ? "?" : F.Function;
    if (!F.File.empty()) Text += "  " + F.File + ":" + std::to_string(F.Line);
    Text += '\n';
  }
  return Text;
}
