# Qt's moc is needed only by a target one of whose files declares a
# meta-object; in every other target its run and the file of its output are
# two build steps for nothing. The files looked at are the ones moc itself
# looks at: the target's sources and the header beside each of them with the
# same name (and a _p suffix). A target that needs moc and does not get it
# fails to link (no staticMetaObject), so a miss here cannot pass unseen.
#
#   zuvo_automoc_below(<dir>)   every target in dir and the folders below it

function(_zuvo_declares_meta_object target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<")
      set(${out} ON PARENT_SCOPE) # not known before the build: keep moc
      return()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    get_filename_component(dir ${path} DIRECTORY)
    get_filename_component(stem ${path} NAME_WLE)
    foreach(file IN ITEMS ${path} ${dir}/${stem}.h ${dir}/${stem}_p.h ${dir}/${stem}.hpp)
      if(EXISTS ${file} AND NOT IS_DIRECTORY ${file})
        file(STRINGS ${file} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
        if(hits)
          set(${out} ON PARENT_SCOPE)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
endfunction()

function(zuvo_automoc_below dir)
  zuvo_targets_below(${dir} targets)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      _zuvo_declares_meta_object(${target} needed)
      if(NOT needed)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
      endif()
    endif()
  endforeach()
endfunction()
