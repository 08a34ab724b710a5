# fish completion for lumetra. When a command gains an option, add it here (a test checks that
# every option `lumetra COMMAND --help` prints is named here).
set -l commands render demo plugins play capture help
complete -c lumetra -f
complete -c lumetra -n "not __fish_seen_subcommand_from $commands" -a render -d 'Render sound files to videos, stills or frames'
complete -c lumetra -n "not __fish_seen_subcommand_from $commands" -a demo -d 'Render the built-in demo (or play it with --play)'
complete -c lumetra -n "not __fish_seen_subcommand_from $commands" -a plugins -d 'List the visualizer bundles found'
complete -c lumetra -n "not __fish_seen_subcommand_from $commands" -a play -d 'Play sound files in a window'
complete -c lumetra -n "not __fish_seen_subcommand_from $commands" -a capture -d 'Show what the machine plays, live'
complete -c lumetra -n "not __fish_seen_subcommand_from $commands" -a help -d 'Print the help of lumetra or of a command'
complete -c lumetra -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version'
# The top-level options, taken before or after the command.
complete -c lumetra -l plugin -x -a '(__fish_complete_directories)' -d 'A bundle, or a folder of bundles, to use'
complete -c lumetra -l config -r -F -d 'The settings file to read'
complete -c lumetra -s h -l help -d 'Print help'

# help COMMAND
complete -c lumetra -n '__fish_seen_subcommand_from help; and not __fish_seen_subcommand_from render demo plugins play capture' -a 'render demo plugins play capture'

# Sound files for render and play (not after `help render`).
complete -c lumetra -n '__fish_seen_subcommand_from render; and not __fish_seen_subcommand_from help' -F
complete -c lumetra -n '__fish_seen_subcommand_from render' -s o -l output -r -F -d 'Where to write: .mp4 .mkv .webm .mov .gif .png, a folder or -'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l format -x -a rawvideo -d 'Raw frames'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l lossless -d 'For a .mkv: FFV1 video and FLAC sound'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l size -x -d 'Frame size, WxH'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l fps -x -d 'Frames per second: 60, 29.97 or 30000/1001'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l speed -x -a 'fast balanced small' -d 'H.264: measured speed and size'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l verbose -d "Say what each file's encoder is given"
complete -c lumetra -n '__fish_seen_subcommand_from render' -l crf -x -d "x264's constant rate factor, 0 to 51"
complete -c lumetra -n '__fish_seen_subcommand_from render' -l preset -x -a 'ultrafast superfast veryfast faster fast medium slow slower veryslow placebo' -d "x264's preset"
complete -c lumetra -n '__fish_seen_subcommand_from render' -l chroma -x -a '420 444' -d 'H.264 colour'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l background -x -a 'black transparent' -d 'Black, or transparent for overlaying'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l start -x -d 'Where to begin'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l duration -x -d 'How much to render'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l at -x -d 'The moment a still shows'
complete -c lumetra -n '__fish_seen_subcommand_from render demo' -s q -l quiet -d 'No progress bar'

complete -c lumetra -n '__fish_seen_subcommand_from demo' -l play -d 'Show the demo live in a window'
complete -c lumetra -n '__fish_seen_subcommand_from demo' -l size -x -d 'Picture or window size, WxH'
complete -c lumetra -n '__fish_seen_subcommand_from demo' -l fps -x -d 'Frames per second (whole with --play)'
complete -c lumetra -n '__fish_seen_subcommand_from demo' -l fullscreen -d 'Start fullscreen'
complete -c lumetra -n '__fish_seen_subcommand_from demo' -l stats -d 'Show the time each frame takes'
complete -c lumetra -n '__fish_seen_subcommand_from demo play' -l verbose -d "Show the sound system's own messages"

complete -c lumetra -n '__fish_seen_subcommand_from play; and not __fish_seen_subcommand_from help' -F
complete -c lumetra -n '__fish_seen_subcommand_from play' -l volume -x -d 'Volume, 0 to 100'
complete -c lumetra -n '__fish_seen_subcommand_from play' -l shuffle -d 'Play the list in a random order'
complete -c lumetra -n '__fish_seen_subcommand_from capture' -l device -x -d 'The capture device, or a part of its name'
complete -c lumetra -n '__fish_seen_subcommand_from capture' -l list-devices -d 'List the capture devices'
complete -c lumetra -n '__fish_seen_subcommand_from play capture' -l size -x -d 'Window size, WxH'
complete -c lumetra -n '__fish_seen_subcommand_from play capture' -l fullscreen -d 'Start fullscreen'
complete -c lumetra -n '__fish_seen_subcommand_from play capture' -l fps -x -d 'Pictures per second'
complete -c lumetra -n '__fish_seen_subcommand_from play capture' -l stats -d 'Show the time each frame takes'
