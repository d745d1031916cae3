# cmake -DIDL=<file.thrift> "-DOUTPUTS=<file>|<file>..." -P ThriftBridges.cmake
#
# Rewrites what the Thrift 0.17 C++ generator writes where it differs from
# what the stack and its peers speak. Runs right after the generator, on
# fresh output only. Every rewrite is counted against what the IDL declares,
# and any difference fails the build: a generator whose text no longer
# matches must not leave a peer-visible difference behind silently.
#
#  1. One-way methods leave as message type CALL (1): peers of the stack
#     expect it, and never see ONEWAY (4).
#  2. A client's receive half that meets a reply of another message type or
#     another method name skips it and fails at once, instead of reading
#     the next bytes on the connection as its result.
#  3. Declared exceptions answer what() with the library base's text
#     ("Default TException."): callers report that text, and the generated
#     one would print every field of the exception.
#  4. Headers of another interface are included by that interface's path
#     ("interfaces/core/core_types.h"): every interface has its own folder.

if(NOT IDL OR NOT OUTPUTS)
  message(FATAL_ERROR "ThriftBridges: IDL and OUTPUTS are required")
endif()
string(REPLACE "|" ";" output_files "${OUTPUTS}")

# Number of times a literal text occurs in another (no regex, so generated
# code with any characters can be counted).
function(count_literal result text pattern)
  string(LENGTH "${text}" full)
  string(REPLACE "${pattern}" "" stripped "${text}")
  string(LENGTH "${stripped}" rest)
  string(LENGTH "${pattern}" width)
  math(EXPR n "(${full} - ${rest}) / ${width}")
  set(${result} ${n} PARENT_SCOPE)
endfunction()

function(require_equal what found expected)
  if(NOT found EQUAL expected)
    message(FATAL_ERROR
      "ThriftBridges: ${IDL}: ${what}: rewrote ${found}, expected ${expected}. "
      "The generated code no longer has the shape this bridge rewrites; "
      "update cmake/ThriftBridges.cmake for this Thrift version.")
  endif()
endfunction()

# --- What the IDL declares -------------------------------------------------
file(READ "${IDL}" idl)
# Comments go first: a "oneway" or "exception" in a comment declares nothing.
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " idl "${idl}")
string(REGEX REPLACE "(//|#)[^\n]*" " " idl "${idl}")
# Quoted texts (namespaces, includes, constants) cannot hold declarations.
string(REGEX REPLACE "\"[^\"]*\"" "\"\"" idl "${idl}")

set(idl_oneway 0)
set(idl_methods 0)
string(REGEX MATCHALL "(^|[ \t\r\n])service[ \t\r\n]+[A-Za-z_][A-Za-z0-9_]*[^{]*{[^}]*}" services "${idl}")
foreach(service IN LISTS services)
  string(REGEX MATCHALL "(^|[^A-Za-z0-9_.])oneway[ \t\r\n]" oneways "${service}")
  list(LENGTH oneways n)
  math(EXPR idl_oneway "${idl_oneway} + ${n}")
  # Each method opens exactly one argument list; a throws clause opens another.
  count_literal(parens "${service}" "(")
  string(REGEX MATCHALL "(^|[^A-Za-z0-9_.])throws[ \t\r\n]*\\(" throws "${service}")
  list(LENGTH throws n)
  math(EXPR idl_methods "${idl_methods} + ${parens} - ${n}")
endforeach()
math(EXPR idl_twoway "${idl_methods} - ${idl_oneway}")
string(REGEX MATCHALL "(^|[ \t\r\n;,}])exception[ \t\r\n]+[A-Za-z_]" exceptions "${idl}")
list(LENGTH exceptions idl_exceptions)

# --- Rewrites ----------------------------------------------------------------
set(oneway_pattern "::apache::thrift::protocol::T_ONEWAY, cseqid);")
set(oneway_marker "::apache::thrift::protocol::T_CALL, cseqid); // one-way leaves as CALL")

# The two checks of a client's receive half, as the generator writes them
# for one method; the concurrent client's copy is indented deeper and is
# not used by the stack.
set(skip_body
  "    iprot_->skip\\(::apache::thrift::protocol::T_STRUCT\\);\n    iprot_->readMessageEnd\\(\\);\n    iprot_->getTransport\\(\\)->readEnd\\(\\);\n")
set(reply_pattern
  "\n  if \\(mtype != ::apache::thrift::protocol::T_REPLY\\) {\n${skip_body}  }\n  if \\(fname.compare\\(\"([A-Za-z_][A-Za-z0-9_]*)\"\\) != 0\\) {\n${skip_body}  }\n")
set(skip_plain
  "    iprot_->skip(::apache::thrift::protocol::T_STRUCT);\n    iprot_->readMessageEnd();\n    iprot_->getTransport()->readEnd();\n")
set(reply_marker "// a stray reply fails the call")
set(reply_replacement
  "\n  if (mtype != ::apache::thrift::protocol::T_REPLY) {\n${skip_plain}    ${reply_marker}\n    throw ::apache::thrift::TApplicationException(::apache::thrift::TApplicationException::INVALID_MESSAGE_TYPE, \"\\1 failed: invalid message type\");\n  }\n  if (fname.compare(\"\\1\") != 0) {\n${skip_plain}    throw ::apache::thrift::TApplicationException(::apache::thrift::TApplicationException::WRONG_METHOD_NAME, \"\\1 failed: wrong method name\");\n  }\n")

set(what_pattern
  "const char\\* ([A-Za-z_][A-Za-z0-9_]*)::what\\(\\) const noexcept {\n  try {\n    std::stringstream ss;\n    ss << \"TException - service has thrown: \" << \\*this;\n    this->thriftTExceptionMessageHolder_ = ss.str\\(\\);\n    return this->thriftTExceptionMessageHolder_.c_str\\(\\);\n  } catch \\(const std::exception&\\) {\n    return \"TException - service has thrown: [A-Za-z_][A-Za-z0-9_]*\";\n  }\n}")
set(what_marker "// the library's text, never the fields")
set(what_replacement
  "const char* \\1::what() const noexcept {\n  ${what_marker}\n  return ::apache::thrift::TException::what();\n}")

# 4: the generator names an included interface's header bare.
get_filename_component(own_stem "${IDL}" NAME_WE)
foreach(file IN LISTS output_files)
  if(NOT EXISTS "${file}")
    continue()
  endif()
  file(READ "${file}" code)
  string(REGEX MATCHALL "#include \"[a-z0-9_]+_types\\.h\"" included "${code}")
  set(before "${code}")
  foreach(line IN LISTS included)
    string(REGEX REPLACE "#include \"([a-z0-9_]+)_types\\.h\"" "\\1" stem "${line}")
    if(NOT stem STREQUAL own_stem)
      string(REPLACE "${line}" "#include \"interfaces/${stem}/${stem}_types.h\"" code "${code}")
    endif()
  endforeach()
  if(NOT code STREQUAL before)
    file(WRITE "${file}" "${code}")
  endif()
endforeach()

set(done_oneway 0)
set(done_reply 0)
set(done_what 0)
foreach(file IN LISTS output_files)
  if(NOT file MATCHES "\\.cpp$")
    continue()
  endif()
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "ThriftBridges: ${IDL}: the generator did not write ${file}")
  endif()
  file(READ "${file}" code)
  set(before "${code}")

  string(REPLACE "${oneway_pattern}" "${oneway_marker}" code "${code}")
  count_literal(n "${code}" "${oneway_marker}")
  math(EXPR done_oneway "${done_oneway} + ${n}")
  count_literal(left "${code}" "T_ONEWAY")
  if(left GREATER 0)
    message(FATAL_ERROR "ThriftBridges: ${IDL}: ${file} still sends ONEWAY after the rewrite")
  endif()

  string(REGEX REPLACE "${reply_pattern}" "${reply_replacement}" code "${code}")
  count_literal(n "${code}" "${reply_marker}")
  math(EXPR done_reply "${done_reply} + ${n}")

  string(REGEX REPLACE "${what_pattern}" "${what_replacement}" code "${code}")
  count_literal(n "${code}" "${what_marker}")
  math(EXPR done_what "${done_what} + ${n}")

  if(NOT code STREQUAL before)
    file(WRITE "${file}" "${code}")
  endif()
endforeach()

# The generator writes every send half twice: in the client and in the
# concurrent client.
math(EXPR expected_oneway "2 * ${idl_oneway}")
require_equal("one-way send halves sent as CALL" ${done_oneway} ${expected_oneway})
require_equal("client receive halves that fail on a stray reply" ${done_reply} ${idl_twoway})
require_equal("exceptions answering the library's what()" ${done_what} ${idl_exceptions})
