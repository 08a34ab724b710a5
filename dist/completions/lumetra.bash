# bash completion for lumetra. Options are listed per command; when a command gains one, add
# it here (a test checks that every option `lumetra COMMAND --help` prints is named here).
_lumetra() {
  local cur prev words cword split
  # -s: "--preset=ve" completes as "--preset ve".
  _init_completion -s || return

  local commands="render demo plugins play capture help"
  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --plugin | --config) ((i++)) ;;
      render | demo | plugins | play | capture | help)
        command=${words[i]}
        break
        ;;
    esac
  done

  # The value of the option before the cursor.
  case $prev in
    --plugin)
      _filedir -d
      return
      ;;
    --config | -o | --output)
      _filedir
      return
      ;;
    --format)
      mapfile -t COMPREPLY < <(compgen -W "rawvideo" -- "$cur")
      return
      ;;
    --preset)
      mapfile -t COMPREPLY < <(compgen -W "ultrafast superfast veryfast faster fast medium slow slower veryslow placebo" -- "$cur")
      return
      ;;
    --chroma)
      mapfile -t COMPREPLY < <(compgen -W "420 444" -- "$cur")
      return
      ;;
    --speed)
      mapfile -t COMPREPLY < <(compgen -W "fast balanced small" -- "$cur")
      return
      ;;
    --background)
      mapfile -t COMPREPLY < <(compgen -W "black transparent" -- "$cur")
      return
      ;;
    --size | --fps | --crf | --start | --duration | --at | --volume | --device) return ;;
  esac
  # A flag given a value ("--stats=..."): nothing to offer.
  $split && return

  local global="--plugin --config -h --help"
  local live="--size --fullscreen --fps --stats"
  local options
  case $command in
    "") options="$commands --plugin --config --version -h --help" ;;
    render)
      options="-o --output --format --lossless --size --fps --speed --crf --preset --chroma --background --start"
      options+=" --duration --at -q --quiet --verbose $global"
      ;;
    demo) options="-q --quiet --play $live --verbose $global" ;;
    plugins) options="$global" ;;
    play) options="$live --volume --shuffle --verbose $global" ;;
    capture) options="--device --list-devices $live $global" ;;
    help)
      # `lumetra help COMMAND`: one command, nothing after it.
      for ((i++; i < cword; i++)); do [[ ${words[i]} == -* ]] || return; done
      options="render demo plugins play capture"
      ;;
  esac
  # render and play take sound files (play folders and playlists too, and - for standard
  # input); every other word is a command or an option.
  if [[ $cur != -* && ($command == render || $command == play) ]]; then
    _filedir
  else
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  fi
} && complete -F _lumetra lumetra
