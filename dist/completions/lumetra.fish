# fish completion for lumetra. When a command gains an option, add it here (a test checks that
# every option `lumetra COMMAND --help` prints is named here).
set -l commands render demo plugins play capture
complete -c lumetra -f
complete -c lumetra -n "not __fish_seen_subcommand_from $commands" -a render -d 'Render a sound file to a video, a still or frames'
complete -c lumetra -n "not __fish_seen_subcommand_from $commands" -a demo -d 'Render the built-in demo (or play it with --play)'
complete -c lumetra -n "not __fish_seen_subcommand_from $commands" -a plugins -d 'List the visualizer bundles found'
complete -c lumetra -n "not __fish_seen_subcommand_from $commands" -a play -d 'Play sound files in a window'
complete -c lumetra -n "not __fish_seen_subcommand_from $commands" -a capture -d 'Show what the machine plays, live'
complete -c lumetra -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version'
complete -c lumetra -l plugin -r -a '(__fish_complete_directories)' -d 'A bundle, or a folder of bundles, to use'
complete -c lumetra -s h -l help -d 'Print help'

complete -c lumetra -n '__fish_seen_subcommand_from render' -F
complete -c lumetra -n '__fish_seen_subcommand_from render' -s o -l output -r -F -d 'Where to write'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l format -x -a rawvideo -d 'Raw frames'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l size -x -d 'Frame size, WxH'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l fps -x -d 'Frames per second'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l start -x -d 'Where to begin'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l duration -x -d 'How much to render'
complete -c lumetra -n '__fish_seen_subcommand_from render' -l at -x -d 'The moment a still shows'
complete -c lumetra -n '__fish_seen_subcommand_from render demo' -s q -l quiet -d 'No progress bar'

complete -c lumetra -n '__fish_seen_subcommand_from demo' -l play -d 'Show the demo live in a window'
complete -c lumetra -n '__fish_seen_subcommand_from play' -F
complete -c lumetra -n '__fish_seen_subcommand_from capture' -l device -x -d 'The capture device, or a part of its name'
complete -c lumetra -n '__fish_seen_subcommand_from capture' -l list-devices -d 'List the capture devices'
complete -c lumetra -n '__fish_seen_subcommand_from play capture demo' -l size -x -d 'Window size, WxH'
complete -c lumetra -n '__fish_seen_subcommand_from play capture demo' -l fullscreen -d 'Start fullscreen'
complete -c lumetra -n '__fish_seen_subcommand_from play capture demo' -l fps -x -d 'Pictures per second'
complete -c lumetra -n '__fish_seen_subcommand_from play capture demo' -l stats -d 'Show the time each frame takes'
