package flash.utils
{
    /**
     * The player's function, declared so that the probes can be compiled; the player
     * supplies the real one.
     */
    public function getDefinitionByName(name:String):Object
    {
        return null;
    }
}
