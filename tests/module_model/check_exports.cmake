cmake_minimum_required(VERSION 3.25)
# Checks dynamic symbol tables with nm -D: each of EXTENSIONS defines exactly "DllGetClassObject4";
# PROGRAMS define nothing of ours. A program's table still holds what the toolchain puts there:
# the linker's own symbols, C, C++ and sanitizer runtime symbols (versioned, or in namespace std
# and its helpers, which libstdc++ declares with default visibility) and copies of data of the
# platform libraries (LIBRARIES) made by copy relocations.
set(linker_symbols _IO_stdin_used _edata _end __bss_start _init _fini __data_start data_start __dso_handle)
set(runtime_pattern
  "@|^_ZS[ta]|^_Z(T[ISVT]|GV|TH|TW)?Z?N?K?(St|9__gnu_cxx|10__cxxabiv1)|^_ZT[IS][a-z]$|^__(asan|ubsan|tsan|lsan|sanitizer)_")

function(defined_symbols file out)
  execute_process(COMMAND "${NM}" -D --defined-only "${file}" OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(failed FALSE)
foreach(extension IN LISTS EXTENSIONS)
  defined_symbols("${extension}" names)
  if(NOT names STREQUAL "DllGetClassObject4")
    message(SEND_ERROR "${extension} exports ${names}; only DllGetClassObject4 expected")
    set(failed TRUE)
  endif()
endforeach()

set(library_symbols "")
set(libraries_read FALSE)
foreach(program IN LISTS PROGRAMS)
  defined_symbols("${program}" names)
  set(ours)
  foreach(name IN LISTS names)
    if(NOT name IN_LIST linker_symbols AND NOT name MATCHES "${runtime_pattern}")
      list(APPEND ours "${name}")
    endif()
  endforeach()
  if(ours AND NOT libraries_read)
    foreach(library IN LISTS LIBRARIES)
      execute_process(COMMAND "${NM}" -D --defined-only "${library}" OUTPUT_VARIABLE text)
      string(APPEND library_symbols "${text}")
    endforeach()
    set(libraries_read TRUE)
  endif()
  foreach(name IN LISTS ours)
    string(FIND "${library_symbols}" " ${name}\n" at)
    if(at GREATER_EQUAL 0)
      list(REMOVE_ITEM ours "${name}")
    endif()
  endforeach()
  if(ours)
    message(SEND_ERROR "${program} exports ${ours}")
    set(failed TRUE)
  endif()
endforeach()
# The platform libraries export their API, not their internals: a name in a namespace "detail"
# is exported only when it is one of the internals their own tests and fuzz targets call.
set(exported_internals
  tess::detail::parse_guid_text tess::detail::unknown_of tess::devices::detail::debounced_call
  tess::detail::find_version_value tess::detail::parse_res tess::detail::res_entry
  tess::detail::version_value
  tess::registry::detail::hive tess::registry::detail::key_node tess::registry::detail::encode
  tess::registry::detail::change tess::registry::detail::set_record_limit_for_testing
  tess::registry::detail::up_to_date_in_read_session tess::registry::detail::remember_up_to_date
  tess::winsys::detail::state tess::winsys::detail::process_state tess::winsys::detail::report_exception
  tess::winsys::detail::parse_dialog_template tess::winsys::detail::dialog_template
  tess::winsys::detail::set_shared_clipboard tess::winsys::detail::shared_clipboard_changed
  tess::winsys::detail::shared_clipboard
  tess::x11::detail::parse_xsettings tess::x11::detail::xft_dpi tess::x11::detail::screen_dpi
  tess::x11::detail::preference_of_theme tess::x11::detail::desktop_settings
  tess::x11::detail::theme_preference tess::x11::detail::compound_text_to_utf8
  tess::winsys::detail::never_wait_on_window_threads tess::gdi::detail::cell_images
  tess::gfx::detail::decode_png tess::comctl::detail::tooltip_display_text)
# Names are taken from the start of each symbol (after "vtable for " and the like); instances of
# library templates over internal types are the library's (namespace std is exported whole).
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND "${NM}" -D -C --defined-only "${library}" OUTPUT_VARIABLE text)
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  set(internals)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([a-z ]+ for )?(tess(::[A-Za-z0-9_]+)*::detail::[A-Za-z0-9_]+)([^(]*)")
      set(name "${CMAKE_MATCH_2}")
      # "T std::f<T>(...)" is std's function returning an internal type.
      if(NOT CMAKE_MATCH_4 MATCHES " std::")
        list(APPEND internals "${name}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES internals)
  list(REMOVE_ITEM internals ${exported_internals})
  if(internals)
    message(SEND_ERROR "${library} exports internals: ${internals}")
    set(failed TRUE)
  endif()
endforeach()

if(NOT failed)
  message(STATUS "export tables as expected")
endif()
