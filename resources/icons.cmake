# The Phosphor images the icon table names, embedded from the npm package
# (@phosphor-icons/core, MIT) as :/icons/Phosphor<Name><Regular|Bold|Fill>.svg,
# plus the empty-state artwork as :/icons/NoData.svg. Keep this list in step
# with src/core/Texts/AppIcon.cpp; tests/ui/kit checks that every icon resolves.
set(PHOSPHOR_ASSETS ${CMAKE_CURRENT_SOURCE_DIR}/node_modules/@phosphor-icons/core/assets)
if(NOT EXISTS ${PHOSPHOR_ASSETS}/regular)
  message(FATAL_ERROR "@phosphor-icons/core is missing: run ./scripts/deps.sh")
endif()

# Phosphor name, then the package's file stem.
set(PHOSPHOR_ICONS
  AppleLogo apple-logo
  ArrowDown arrow-down
  ArrowLeft arrow-left
  ArrowRight arrow-right
  ArrowSquareOut arrow-square-out
  ArrowUUpLeft arrow-u-up-left
  ArrowUUpRight arrow-u-up-right
  ArrowUp arrow-up
  ArrowUpRight arrow-up-right
  ArrowsClockwise arrows-clockwise
  ArrowsIn arrows-in
  ArrowsOut arrows-out
  BookmarkSimple bookmark-simple
  Calendar calendar
  CaretDown caret-down
  CaretLeft caret-left
  CaretLineLeft caret-line-left
  CaretLineRight caret-line-right
  CaretRight caret-right
  CaretUp caret-up
  ChalkboardSimple chalkboard-simple
  ChartLineUp chart-line-up
  ChatCircle chat-circle
  Check check
  CheckCircle check-circle
  CheckSquare check-square
  Circle circle
  Clock clock
  Code code
  Copy copy
  Cpu cpu
  Crosshair crosshair
  CrownSimple crown-simple
  Cursor cursor
  DotsSixVertical dots-six-vertical
  DotsThree dots-three
  DownloadSimple download-simple
  EnvelopeSimple envelope-simple
  Eraser eraser
  Eye eye
  EyeSlash eye-slash
  FileCsv file-csv
  FileDoc file-doc
  FileMd file-md
  FilePdf file-pdf
  FileText file-text
  FileXls file-xls
  FolderSimple folder-simple
  FrameCorners frame-corners
  Funnel funnel
  GearSix gear-six
  Globe globe
  Graph graph
  Hand hand
  HardDrives hard-drives
  Heartbeat heartbeat
  Hourglass hourglass
  ImageSquare image-square
  Info info
  Lightbulb lightbulb
  LineSegment line-segment
  LinkSimple link-simple
  List list
  ListBullets list-bullets
  ListChecks list-checks
  ListNumbers list-numbers
  Lock lock
  MagnifyingGlass magnifying-glass
  Minus minus
  Newspaper newspaper
  Notebook notebook
  Notepad notepad
  Palette palette
  PaperPlaneTilt paper-plane-tilt
  PencilSimple pencil-simple
  Planet planet
  PlugsConnected plugs-connected
  Plus plus
  Printer printer
  PushPin push-pin
  Quotes quotes
  RocketLaunch rocket-launch
  SidebarSimple sidebar-simple
  SignOut sign-out
  SoccerBall soccer-ball
  Sparkle sparkle
  Square square
  SquaresFour squares-four
  Star star
  Sticker sticker
  Stop stop
  Table table
  TextAa text-aa
  TextB text-b
  TextH text-h
  TextH2 text-h-two
  TextHFour text-h-four
  TextHOne text-h-one
  TextHThree text-h-three
  TextItalic text-italic
  TextStrikethrough text-strikethrough
  TextUnderline text-underline
  ThumbsDown thumbs-down
  ThumbsUp thumbs-up
  Trash trash
  User user
  Warning warning
  X x
)

set(ICON_FILES)
list(LENGTH PHOSPHOR_ICONS icon_list_length)
math(EXPR icon_last "${icon_list_length} - 1")
foreach(i RANGE 0 ${icon_last} 2)
  math(EXPR j "${i} + 1")
  list(GET PHOSPHOR_ICONS ${i} icon_name)
  list(GET PHOSPHOR_ICONS ${j} icon_stem)
  foreach(form Regular Bold Fill)
    if(form STREQUAL "Regular")
      set(file ${PHOSPHOR_ASSETS}/regular/${icon_stem}.svg)
    elseif(form STREQUAL "Bold")
      set(file ${PHOSPHOR_ASSETS}/bold/${icon_stem}-bold.svg)
    else()
      set(file ${PHOSPHOR_ASSETS}/fill/${icon_stem}-fill.svg)
    endif()
    # Copied under the name the icon lookup asks for.
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/icons/Phosphor${icon_name}${form}.svg)
    configure_file(${file} ${copy} COPYONLY)
    list(APPEND ICON_FILES ${copy})
  endforeach()
endforeach()
configure_file(${PHOSPHOR_ASSETS}/regular/tray.svg ${CMAKE_CURRENT_BINARY_DIR}/icons/NoData.svg COPYONLY)
list(APPEND ICON_FILES ${CMAKE_CURRENT_BINARY_DIR}/icons/NoData.svg)

qt_add_resources(quorrel_resources "quorrel_icons" PREFIX "/icons"
  BASE ${CMAKE_CURRENT_BINARY_DIR}/icons FILES ${ICON_FILES})
