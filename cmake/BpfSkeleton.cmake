# Builds an eBPF program with clang's BPF target and turns the object into a
# libbpf skeleton header with bpftool, so that the program is embedded in
# whatever includes the header; nothing is compiled at run time.
#
#   add_bpf_skeleton(<target> <source.bpf.c> <skeleton name> DEPENDS <headers>...)
#
# adds <name>.skel.h to a generated directory that <target> includes as a
# system directory (the generated C does not meet the project's warnings).
find_program(HOSTLENS_BPF_CLANG NAMES clang clang-14 REQUIRED)
find_program(HOSTLENS_BPFTOOL bpftool PATHS /usr/sbin /sbin REQUIRED)
find_path(HOSTLENS_LIBBPF_INCLUDE bpf/libbpf.h REQUIRED)
find_library(HOSTLENS_LIBBPF bpf REQUIRED)

function(add_bpf_skeleton target source name)
  cmake_parse_arguments(PARSE_ARGV 3 bpf "" "" "DEPENDS")
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/bpf)
  set(object ${generated}/${name}.bpf.o)
  set(skeleton ${generated}/${name}.skel.h)
  file(MAKE_DIRECTORY ${generated})
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${HOSTLENS_BPF_CLANG} -g -O2 -target bpf -D__TARGET_ARCH_x86
            -Wall -Werror -I${CMAKE_CURRENT_SOURCE_DIR} -I${HOSTLENS_LIBBPF_INCLUDE}
            -idirafter /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}
            -c ${source} -o ${object}
    DEPENDS ${source} ${bpf_DEPENDS}
    COMMENT "Compiling eBPF program ${name}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${skeleton}
    COMMAND sh -c "\"$0\" gen skeleton \"$1\" name \"$2\" > \"$3\""
            ${HOSTLENS_BPFTOOL} ${object} ${name} ${skeleton}
    DEPENDS ${object}
    COMMENT "Generating the skeleton of eBPF program ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${skeleton})
  target_include_directories(${target} SYSTEM PRIVATE ${generated})
  target_link_libraries(${target} PRIVATE ${HOSTLENS_LIBBPF})
endfunction()
