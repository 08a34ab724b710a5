# bash completion for lumetra. Options are listed per command; when a command gains one, add
# it here (a test checks that every option `lumetra COMMAND --help` prints is named here).
_lumetra() {
  local cur prev words cword
  _init_completion || return

  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --plugin) ((i++)) ;;
      render | demo | plugins | play | capture)
        command=${words[i]}
        break
        ;;
    esac
  done

  case $prev in
    --plugin)
      _filedir -d
      return
      ;;
    -o | --output)
      _filedir
      return
      ;;
    --format)
      mapfile -t COMPREPLY < <(compgen -W "rawvideo" -- "$cur")
      return
      ;;
    --size | --fps | --start | --duration | --at | --device) return ;;
  esac

  local live="--size --fullscreen --fps --stats"
  local options
  case $command in
    "") options="render demo plugins play capture --plugin --version -h --help" ;;
    render) options="-o --output --format --size --fps --start --duration --at -q --quiet --plugin -h --help" ;;
    demo) options="-q --quiet --play $live --plugin -h --help" ;;
    plugins) options="--plugin -h --help" ;;
    play) options="$live --plugin -h --help" ;;
    capture) options="--device --list-devices $live --plugin -h --help" ;;
  esac
  # render and play take sound files; every other word is a command or an option.
  if [[ $cur != -* && ($command == render || $command == play) ]]; then
    _filedir
  else
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  fi
} && complete -F _lumetra lumetra
